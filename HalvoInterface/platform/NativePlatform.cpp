/*
 * Picks at compile time the one backend that the factory hands out: WinUSB on Windows, libusb when
 * HALVO_WITH_LIBUSB is defined, a simulated device otherwise. Windows is tested first, so it wins
 * even when the libusb macro is set too.
 */
#include <HalvoInterface/platform/Platform.h>

#if defined(_WIN32)
#  include <HalvoInterface/platform/WindowsPlatform.h>
#elif defined(HALVO_WITH_LIBUSB)
#  include <HalvoInterface/platform/LibusbPlatform.h>
#else
#  include <HalvoInterface/platform/SimPlatform.h>
#endif

namespace HalvoInterface::platform {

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
    // The simulated platform gets its time-out after construction; the other two take it in the
    // constructor.
    sim->SetTimeout(timeout);
    return sim;
}

#endif

}  // namespace HalvoInterface::platform
