#ifndef HALVOINTERFACE_PLATFORM_LIBUSB_LIBUSBERRORS_H
#define HALVOINTERFACE_PLATFORM_LIBUSB_LIBUSBERRORS_H

#include <cstdint>

// How libusb's error codes read to the rest of the library.
namespace HalvoInterface::platform::libusb {

// The last-error code for a failed open, in the sense every platform uses: no permission,
// busy, gone, or (31, "a device attached to the system is not functioning") anything else.
inline constexpr std::uint32_t kErrorDeviceFailure = 31;
std::uint32_t OpenErrorCode(int libusbError);

// libusb's own name for an error code, e.g. "LIBUSB_ERROR_ACCESS".
const char* ErrorName(int libusbError);

// A release that finds the device gone has nothing left to release.
bool CountsAsReleased(int libusbError);

}  // namespace HalvoInterface::platform::libusb

#endif
