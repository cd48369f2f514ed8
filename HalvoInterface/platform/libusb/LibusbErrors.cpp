/*
 * Maps libusb result codes, without keeping state, to the error codes the platforms share and to a
 * yes or no for releases.
 */
#include "platform/libusb/LibusbErrors.h"

#include <HalvoInterface/platform/Platform.h>

#include <libusb.h>

namespace HalvoInterface::platform::libusb {

std::uint32_t OpenErrorCode(int libusbError) {
    switch (libusbError) {
        case LIBUSB_SUCCESS: return 0;
        case LIBUSB_ERROR_ACCESS: return kErrorAccessDenied;
        case LIBUSB_ERROR_BUSY: return kErrorBusy;
        // A device unplugged before the open and one not found read the same to the caller.
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND: return kErrorFileNotFound;
        default: return kErrorDeviceFailure;
    }
}

// The text is libusb's own constant; the caller must not free it.
const char* ErrorName(int libusbError) { return libusb_error_name(libusbError); }

bool CountsAsReleased(int libusbError) {
    return libusbError == LIBUSB_SUCCESS || libusbError == LIBUSB_ERROR_NO_DEVICE;
}

}  // namespace HalvoInterface::platform::libusb
