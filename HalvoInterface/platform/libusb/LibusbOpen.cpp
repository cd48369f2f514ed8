// Opening a device by its path, starting its pipes, and letting both go again; and how the
// libusb errors of an open read to the rest of the library.
#include "platform/libusb/LibusbInternal.h"

#include <libusb.h>

namespace HalvoInterface::platform::libusb {
namespace {

constexpr int kInterface = 0;

// A release that finds the device gone has nothing left to release.
bool CountsAsReleased(int libusbError) {
    return libusbError == LIBUSB_SUCCESS || libusbError == LIBUSB_ERROR_NO_DEVICE;
}

}  // namespace

int OpenSession(libusb_context* context, const std::u16string& path, Session& session) {
    const DeviceSnapshot present(context);
    const PresentDevice* device = present.WithPath(path);
    if (device == nullptr) return LIBUSB_ERROR_NOT_FOUND;

    libusb_device_handle* handle = nullptr;
    if (const int error = libusb_open(device->device, &handle)) return error;
    // Platforms without kernel drivers to detach say "not supported"; nothing to do there.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (const int error = libusb_claim_interface(handle, kInterface)) {
        libusb_close(handle);
        return error;
    }
    session.handle = handle;
    return LIBUSB_SUCCESS;
}

bool StartSession(Session& session, std::mutex* turn) {
    if (session.started || !FindPipes(session.handle, session.pipes)) return false;
    session.pipes.turn = turn;
    session.started = true;
    return true;
}

int CloseSession(Session& session) {
    const int error = libusb_release_interface(session.handle, kInterface);
    if (!CountsAsReleased(error)) return error;
    libusb_close(session.handle);
    session.handle = nullptr;
    session.pipes.handle = nullptr;
    session.deviceHeld = false;
    return LIBUSB_SUCCESS;
}

void FreeSession(Session& session) {
    session.started = false;
    session.pipes = Pipes{};
}

void AbandonSession(Session& session) {
    if (session.handle == nullptr) return;
    libusb_release_interface(session.handle, kInterface);
    libusb_close(session.handle);
    session.handle = nullptr;
}

std::uint32_t OpenErrorCode(int libusbError) {
    switch (libusbError) {
        case LIBUSB_SUCCESS: return 0;
        case LIBUSB_ERROR_ACCESS: return kErrorAccessDenied;
        case LIBUSB_ERROR_BUSY: return kErrorBusy;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND: return kErrorFileNotFound;
        default: return kErrorDeviceFailure;
    }
}

const char* ErrorName(int libusbError) { return libusb_error_name(libusbError); }

}  // namespace HalvoInterface::platform::libusb
