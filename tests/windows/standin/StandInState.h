#ifndef HALVO_TESTS_WINDOWS_STANDIN_STANDINSTATE_H
#define HALVO_TESTS_WINDOWS_STANDIN_STANDINSTATE_H

// What the stand-in winusb.dll holds between calls: the setup, the device, the interface
// handles it handed out and the calls it recorded. One per process, as a driver's state is.
#include "StandIn.h"

#include "platform/sim/SimDeviceModel.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <chrono>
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

// A read given an OVERLAPPED: a thread of its own waits for the device's poll, as WinUSB's
// driver does, and the read is recorded when the host takes its result.
struct PendingRead {
    std::shared_ptr<sim::DeviceModel> device;
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point posted;
    ULONG timeoutMs = 0;
    ULONG length = 0;
    PUCHAR buffer = nullptr;
    HANDLE event = nullptr;
    HANDLE thread = nullptr;
    std::atomic<bool> aborted{false};
    HalvoInterface::platform::TransferResult result{HalvoInterface::platform::Outcome::Timeout, 0};
    bool abortedRead = false;  // it ended by WinUsb_AbortPipe
    std::uint8_t bytes[64] = {};
    HalvoStandInCall call{};
    HalvoStandInSetup setup{};
};

struct State {
    // Guards everything below. The device has its own lock: calls into it that block (a read
    // waiting for a reply) are made without this one held.
    std::mutex mutex;
    HalvoStandInSetup setup{};
    std::shared_ptr<sim::DeviceModel> device;
    std::map<void*, Interface> live;
    std::vector<HalvoStandInCall> calls;
    std::map<LPOVERLAPPED, std::shared_ptr<PendingRead>> pending;
    int nextHandle = 0;
};

State& TheState();

// The simulator's device configuration that the setup asks for.
HalvoInterface::platform::SimDeviceConfig ConfigFrom(const HalvoStandInSetup& setup);

// Keeps `call` unless the record is full.
void Record(State& s, const HalvoStandInCall& call);

}  // namespace halvo_standin

#endif
