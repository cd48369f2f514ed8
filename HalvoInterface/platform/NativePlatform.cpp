#include <HalvoInterface/platform/Platform.h>
#include <HalvoInterface/platform/SimPlatform.h>

namespace HalvoInterface::platform {

// Until a real backend is built in, the native platform is one healthy simulated device.
std::unique_ptr<Platform> CreateNativePlatform(std::chrono::milliseconds timeout) {
    auto sim = std::make_unique<SimPlatform>(SimDeviceConfig());
    sim->SetTimeout(timeout);
    return sim;
}

}  // namespace HalvoInterface::platform
