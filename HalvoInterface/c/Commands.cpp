// Connecting and the commands: each calls the device object's method of the same name.
#include "c/Boundary.h"
#include "c/Handle.h"

#include <HalvoInterface/platform/DeviceList.h>

using HalvoInterface::c::Guarded;

namespace {

// 1 or 0 from a method of the handle's device object; 0 for a null handle or an exception.
template <typename Call>
int OnDevice(halvo_device* handle, Call call) noexcept {
    // Checked before the handle is dereferenced, so the commands built on this helper accept a
    // null handle and answer 0.
    if (handle == nullptr) return 0;
    // A 0 does not tell an exception from a command that failed.
    return Guarded(0, [&] { return call(handle->device) ? 1 : 0; });
}

}  // namespace

int HALVO_CALL halvo_connect_device(halvo_device* device, int32_t index, uint8_t* status) {
    return OnDevice(device, [&](HalvoInterface::HalvoDevice& d) {
        // Reset comes before the attempt, so that an open error left by an earlier call is not
        // taken for this one's.
        device->opens.Reset();
        return d.ConnectDevice(index, status);
    });
}

// Reads the recorder that sits between the device object and its platform. A null handle gives 0.
uint32_t HALVO_CALL halvo_get_open_error(const halvo_device* device) {
    return device == nullptr ? 0 : device->opens.LastError();
}

int32_t HALVO_CALL halvo_count_devices(halvo_device* device) {
    if (device == nullptr) return 0;
    // The result is a count, not a yes or no, so this calls Guarded directly instead of OnDevice.
    // A 0 can mean no devices, a null handle or an exception.
    return Guarded<int32_t>(0, [&] {
        // Lists through the same recorder the device object uses, so the handle's own platform is
        // the one searched.
        return static_cast<int32_t>(HalvoInterface::platform::ListDevices(device->opens).size());
    });
}

// A 0 also comes back when nothing was connected. After a failed release the handles not yet
// released are kept, so the host can call again.
int HALVO_CALL halvo_disconnect_device(halvo_device* device) {
    return OnDevice(device, [](HalvoInterface::HalvoDevice& d) { return d.DisconnectDevice(); });
}

int HALVO_CALL halvo_device_off(halvo_device* device) {
    return OnDevice(device, [](HalvoInterface::HalvoDevice& d) { return d.DeviceOFF(); });
}

int HALVO_CALL halvo_device_on(halvo_device* device) {
    return OnDevice(device, [](HalvoInterface::HalvoDevice& d) { return d.DeviceON(); });
}

// Success also ends the connection: the handle stays usable, but the host must call
// halvo_connect_device before further commands.
int HALVO_CALL halvo_device_restart(halvo_device* device) {
    return OnDevice(device, [](HalvoInterface::HalvoDevice& d) { return d.DeviceRestart(); });
}

int HALVO_CALL halvo_disable_protect(halvo_device* device) {
    return OnDevice(device, [](HalvoInterface::HalvoDevice& d) { return d.DisableProtect(); });
}

int HALVO_CALL halvo_enable_protect(halvo_device* device) {
    return OnDevice(device, [](HalvoInterface::HalvoDevice& d) { return d.EnableProtect(); });
}

int HALVO_CALL halvo_set_main_value(halvo_device* device, int32_t value, int write, uint8_t* protect_state) {
    return OnDevice(device, [&](HalvoInterface::HalvoDevice& d) {
        // C hosts pass an int, and any nonzero value counts as true, so 2 works like 1. A null
        // protect_state is refused by the method before it sends anything.
        return d.SetMainValue(value, write != 0, protect_state);
    });
}

// The bool out-parameters pass through locals; a null one stays null, so that the method
// refuses as it would in C++.
int HALVO_CALL halvo_get_write_value(halvo_device* device, int32_t* value, int* set, uint8_t* protect_state) {
    return OnDevice(device, [&](HalvoInterface::HalvoDevice& d) {
        bool stored = false;
        // Leaving here on failure also guards the write below: a null set makes the method fail,
        // so the pointer is not null once this line is passed.
        if (!d.GetWriteValue(value, set != nullptr ? &stored : nullptr, protect_state)) return false;
        *set = stored ? 1 : 0;
        // OnDevice turns this into 1, once the three results have been written.
        return true;
    });
}

int HALVO_CALL halvo_get_temperature(halvo_device* device, int32_t* t1, int32_t* t2, int32_t* t3) {
    // The pointers go straight through, as int32_t is the type the method takes; its own null
    // check covers them.
    return OnDevice(device, [&](HalvoInterface::HalvoDevice& d) { return d.GetTemperature(t1, t2, t3); });
}

int HALVO_CALL halvo_get_external_input(halvo_device* device, int* input) {
    return OnDevice(device, [&](HalvoInterface::HalvoDevice& d) {
        bool on = false;
        // As with set above, a null input makes the method fail, so the store below is reached
        // with a valid pointer, and a failed call leaves the host's variable as it was.
        if (!d.GetExternalInput(input != nullptr ? &on : nullptr)) return false;
        *input = on ? 1 : 0;
        return true;
    });
}
