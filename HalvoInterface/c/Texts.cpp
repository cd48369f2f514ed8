// The getters: each copies the device object's text into the host's buffer.
#include "c/Boundary.h"
#include "c/Handle.h"

#include <HalvoInterface/ConnectionStatus.h>

namespace {

using HalvoInterface::HalvoDevice;

// The text of a getter; an empty one for a null handle or when the copy could not be made.
size_t GetText(const halvo_device* handle, std::string (HalvoDevice::*getter)() const, char* buffer,
               size_t size) noexcept {
    // Built outside the try block because an empty string allocates nothing and cannot throw.
    std::string text;
    try {
        // The getter arrives as a pointer to a member function, so one body serves every text
        // getter here and the null check and exception handling stay in one place.
        if (handle != nullptr) text = (handle->device.*getter)();
    } catch (...) {
        text.clear();
    }
    // This runs on the failure paths too, so a usable buffer ends up with a terminated text
    // whatever happened. The result is the full length without the terminator, and a result of
    // size or more means the text was cut.
    return HalvoInterface::c::CopyText(text, buffer, size);
}

}  // namespace

// The host can pass a null buffer first to learn the length, then call again with one byte more
// than that for the terminator. The getters below work the same way.
size_t HALVO_CALL halvo_get_interface_version(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetInterfaceVersion, buffer, size);
}

size_t HALVO_CALL halvo_get_device_name(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceName, buffer, size);
}

size_t HALVO_CALL halvo_get_device_form(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceForm, buffer, size);
}

size_t HALVO_CALL halvo_get_device_type(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceType, buffer, size);
}

size_t HALVO_CALL halvo_get_device_connect(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceConnect, buffer, size);
}

size_t HALVO_CALL halvo_get_device_line(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceLine, buffer, size);
}

size_t HALVO_CALL halvo_get_device_version(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceVersion, buffer, size);
}

size_t HALVO_CALL halvo_get_device_id(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceID, buffer, size);
}

size_t HALVO_CALL halvo_get_device_booting(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceBooting, buffer, size);
}

size_t HALVO_CALL halvo_get_device_time(const halvo_device* device, char* buffer, size_t size) {
    return GetText(device, &HalvoDevice::GetDeviceTime, buffer, size);
}

// Any nonzero value of connected counts as true. The text is not copied into a host buffer as the
// getters' texts are, so there is nothing for the host to free.
const char* HALVO_CALL halvo_status_meaning(uint8_t status, int connected) {
    return HalvoInterface::ConnectionStatusMeaning(status, connected != 0);
}
