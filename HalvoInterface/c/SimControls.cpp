// The C interface's controls over simulated devices: thin calls of SimDevice's own methods,
// which are safe from any thread at any time.
#include "c/Boundary.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

using HalvoInterface::c::Guarded;
using HalvoInterface::platform::SimDevice;
using HalvoInterface::platform::SimDeviceConfig;

namespace {

// The simulated device at `index` of the handle's profile; null when there is none.
SimDevice* Simulated(const halvo_device* handle, std::size_t index) {
    // The order matters, as each test makes the next one valid: the handle before its sim, the sim
    // before its count. With two devices, index 2 already gives null.
    if (handle == nullptr || handle->sim == nullptr || index >= handle->sim->DeviceCount()) return nullptr;
    // The pointer refers to a device inside the handle's platform, so it must not be kept beyond
    // halvo_close.
    return &handle->sim->Device(index);
}

// 1 after `change` is done on the device, 0 when there is no such device or it threw.
template <typename Change>
int OnSimulated(const halvo_device* handle, std::size_t index, Change change) noexcept {
    // The first argument is the result when the lambda throws, so a failed change looks the same
    // to the host as a missing device.
    return Guarded(0, [&] {
        SimDevice* device = Simulated(handle, index);
        if (device == nullptr) return 0;
        change(*device);
        return 1;
    });
}

// Changes the device's configuration in one step; the rest of it, the firmware state (main
// value, protection, power) and the place in a replay stay.
template <typename Edit>
int Reconfigure(halvo_device* handle, std::size_t index, Edit edit) noexcept {
    // The edits below capture their caller's parameters by reference, so EditConfig has to run
    // them before it returns.
    return OnSimulated(handle, index, [&](SimDevice& device) { device.EditConfig(edit); });
}

}  // namespace

// Valid values of sim_index run from 0 to one less than this count.
int32_t HALVO_CALL halvo_sim_device_count(const halvo_device* device) {
    if (device == nullptr || device->sim == nullptr) return 0;
    return static_cast<int32_t>(device->sim->DeviceCount());
}

int HALVO_CALL halvo_sim_unplug(halvo_device* device, size_t sim_index) {
    return OnSimulated(device, sim_index, [](SimDevice& d) { d.Unplug(); });
}

int HALVO_CALL halvo_sim_replug(halvo_device* device, size_t sim_index) {
    return OnSimulated(device, sim_index, [](SimDevice& d) { d.Replug(); });
}

// A 0 can also mean that the index names no device; halvo_sim_device_count tells the two apart.
int HALVO_CALL halvo_sim_present(const halvo_device* device, size_t sim_index) {
    return Guarded(0, [&] {
        const SimDevice* d = Simulated(device, sim_index);
        return d != nullptr && d->Present() ? 1 : 0;
    });
}

// Only the given code is touched, so codes silenced by earlier calls stay silent.
int HALVO_CALL halvo_sim_set_silent(halvo_device* device, size_t sim_index, uint8_t code, int silent) {
    return Reconfigure(device, sim_index, [&](SimDeviceConfig& config) {
        if (silent != 0)
            config.silent.insert(code);
        else
            config.silent.erase(code);
    });
}

int HALVO_CALL halvo_sim_set_reply_delay(halvo_device* device, size_t sim_index, uint8_t code,
                                         uint32_t delay_ms) {
    return Reconfigure(device, sim_index, [&](SimDeviceConfig& config) {
        // A delay of 0 removes the entry instead of storing a zero. After 250 and then 0 for the
        // same code, the map has no entry for it.
        if (delay_ms == 0)
            config.replyDelay.erase(code);
        else
            config.replyDelay[code] = std::chrono::milliseconds(delay_ms);
    });
}

// The three values are replaced together in one edit, and they are passed on without a range
// check.
int HALVO_CALL halvo_sim_set_temperatures(halvo_device* device, size_t sim_index, uint16_t t1, uint16_t t2,
                                          uint16_t t3) {
    return Reconfigure(device, sim_index, [&](SimDeviceConfig& config) {
        config.temperatures = {{t1, t2, t3}};
    });
}

int HALVO_CALL halvo_sim_set_input(halvo_device* device, size_t sim_index, int input) {
    return Reconfigure(device, sim_index, [&](SimDeviceConfig& config) { config.input = input != 0; });
}

int HALVO_CALL halvo_sim_record_commands(halvo_device* device, size_t sim_index, size_t capacity) {
    return OnSimulated(device, sim_index, [&](SimDevice& d) { d.RecordCommands(capacity); });
}

// The count is in records of 64 bytes, not in bytes, so the buffer needs room for count * 64. A
// null buffer only asks how many records there are.
size_t HALVO_CALL halvo_sim_recorded_commands(const halvo_device* device, size_t sim_index, uint8_t* buffer,
                                              size_t count) {
    return Guarded<size_t>(0, [&]() -> size_t {
        const SimDevice* d = Simulated(device, sim_index);
        if (d == nullptr) return 0;
        // A local copy keeps the size and the contents consistent while they are copied out, even
        // if the device receives more commands meanwhile.
        const std::vector<std::array<std::uint8_t, 64>> recorded = d->RecordedCommands();
        if (buffer != nullptr) {
            const std::size_t copied = std::min(count, recorded.size());
            for (std::size_t i = 0; i < copied; ++i) std::memcpy(buffer + i * 64, recorded[i].data(), 64);
        }
        // This is the number recorded, not the number copied: with 5 records and a count of 3, 192
        // bytes are written and 5 is returned. A result above count tells the host that some were
        // left out.
        return recorded.size();
    });
}

uint64_t HALVO_CALL halvo_sim_commands_received(const halvo_device* device, size_t sim_index) {
    return Guarded<uint64_t>(0, [&]() -> uint64_t {
        const SimDevice* d = Simulated(device, sim_index);
        return d == nullptr ? 0 : d->CommandsReceived();
    });
}
