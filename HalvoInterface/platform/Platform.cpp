#include <HalvoInterface/platform/Platform.h>

#if defined(_WIN32)
#include <HalvoInterface/platform/WindowsPlatform.h>
#elif defined(HALVO_WITH_LIBUSB)
#include <HalvoInterface/platform/LibusbPlatform.h>
#else
#include <HalvoInterface/platform/SimPlatform.h>
#endif

namespace HalvoInterface::platform {

Platform::~Platform() = default;

std::chrono::milliseconds Platform::Timeout() const { return kDefaultTimeout; }

TransferResult Platform::DrainPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data,
                                   std::size_t length, std::chrono::milliseconds timeout) {
    return ReadPipe(iface, pipe, data, length, timeout);
}

void Platform::FlushPipe(InterfaceHandle, std::uint8_t) {}

Outcome Platform::ClearHalt(InterfaceHandle, std::uint8_t) { return Outcome::Failure; }

// The native platform of this build.
#if defined(_WIN32)

std::unique_ptr<Platform> CreateNativePlatform(std::chrono::milliseconds timeout) {
    return std::make_unique<WindowsPlatform>(timeout);
}

#elif defined(HALVO_WITH_LIBUSB)

std::unique_ptr<Platform> CreateNativePlatform(std::chrono::milliseconds timeout) {
    return std::make_unique<LibusbPlatform>(timeout);
}

#else

// A build without a USB backend: the native platform is one healthy simulated device.
std::unique_ptr<Platform> CreateNativePlatform(std::chrono::milliseconds timeout) {
    auto sim = std::make_unique<SimPlatform>(SimDeviceConfig());
    sim->SetTimeout(timeout);
    return sim;
}

#endif

}  // namespace HalvoInterface::platform
