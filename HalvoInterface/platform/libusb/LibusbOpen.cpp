#include "platform/libusb/LibusbOpen.h"

#include "platform/libusb/LibusbDeviceSet.h"
#include "platform/libusb/LibusbErrors.h"

#include <libusb.h>

namespace HalvoInterface::platform::libusb {
namespace {
constexpr int kInterface = 0;
}

Opened OpenAndClaim(libusb_context* context, const std::u16string& path) {
    const DeviceSnapshot present(context);
    const PresentDevice* device = present.WithPath(path);
    if (device == nullptr) return {nullptr, LIBUSB_ERROR_NOT_FOUND};

    libusb_device_handle* handle = nullptr;
    if (const int error = libusb_open(device->device, &handle)) return {nullptr, error};
    // Platforms without kernel drivers to detach say "not supported"; nothing to do there.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (const int error = libusb_claim_interface(handle, kInterface)) {
        libusb_close(handle);
        return {nullptr, error};
    }
    return {handle, LIBUSB_SUCCESS};
}

int ReleaseAndClose(libusb_device_handle* handle) {
    const int error = libusb_release_interface(handle, kInterface);
    if (!CountsAsReleased(error)) return error;
    libusb_close(handle);
    return LIBUSB_SUCCESS;
}

}  // namespace HalvoInterface::platform::libusb
