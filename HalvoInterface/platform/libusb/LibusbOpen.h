#ifndef HALVOINTERFACE_PLATFORM_LIBUSB_LIBUSBOPEN_H
#define HALVOINTERFACE_PLATFORM_LIBUSB_LIBUSBOPEN_H

#include <string>

struct libusb_context;
struct libusb_device_handle;

// Opening a device by its path and letting it go again.
namespace HalvoInterface::platform::libusb {

struct Opened {
    libusb_device_handle* handle;  // null when the open failed
    int error;                     // the libusb error of the step that failed, else 0
};

// Finds the device by path among the present ones, opens it, lets libusb detach a kernel
// driver bound to it, and claims interface 0. A failure leaves nothing open.
Opened OpenAndClaim(libusb_context* context, const std::u16string& path);

// Releases interface 0, then closes the handle. When the release fails (and the device
// has not gone) the handle stays open, so that the caller may try again; returns the
// release's libusb error.
int ReleaseAndClose(libusb_device_handle* handle);

}  // namespace HalvoInterface::platform::libusb

#endif
