#ifndef HALVO_TESTS_WINDOWS_STANDIN_STANDINSTATE_H
#define HALVO_TESTS_WINDOWS_STANDIN_STANDINSTATE_H

// What the stand-in winusb.dll holds between calls: the setup, the device, the interface
// handles it handed out and the calls it recorded. One per process, as a driver's state is.
#include "StandIn.h"

#include "platform/sim/SimDeviceModel.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace halvo_standin {

namespace sim = HalvoInterface::platform::sim;

// One interface handle: the device generation it was started on (a device that went away
// or restarted kills it) and the PIPE_TRANSFER_TIMEOUT of each pipe (absent: none set).
struct Interface {
    std::uint64_t generation = 0;
    std::map<UCHAR, ULONG> timeoutMs;
};

struct State {
    // Guards everything below. The device has its own lock: calls into it that block (a read
    // waiting for a reply) are made without this one held.
    std::mutex mutex;
    HalvoStandInSetup setup{};
    std::shared_ptr<sim::DeviceModel> device;
    std::map<void*, Interface> live;
    std::vector<HalvoStandInCall> calls;
    int nextHandle = 0;
};

State& TheState();

// The simulator's device configuration that the setup asks for.
HalvoInterface::platform::SimDeviceConfig ConfigFrom(const HalvoStandInSetup& setup);

// Keeps `call` unless the record is full.
void Record(State& s, const HalvoStandInCall& call);

}  // namespace halvo_standin

#endif
