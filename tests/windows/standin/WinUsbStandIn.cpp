// A winusb.dll for tests under Wine: the WinUSB functions the library imports, behind them the
// device's firmware model, with a per-pipe PIPE_TRANSFER_TIMEOUT honoured as WinUSB does.
// Replies wait in the device, as a real device's do, until a read takes them: WinUsb_FlushPipe
// cannot drop them, only reading can.
#include "StandIn.h"

#include "platform/sim/SimFirmware.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace {

using Clock = std::chrono::steady_clock;
using HalvoInterface::platform::SimDeviceConfig;
namespace sim = HalvoInterface::platform::sim;
namespace protocol = HalvoInterface::protocol;

const ULONG kPipeTransferTimeout = 0x03;
// A read without a time-out would wait for ever on WinUSB; here it gives up after this, so
// that a test fails instead of hanging.
const std::chrono::milliseconds kForever(10000);
const std::size_t kCallsKept = 4096;

struct Reply {
    protocol::Packet bytes;
    Clock::time_point readyAt;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    HalvoStandInSetup setup{};
    SimDeviceConfig config;
    sim::FirmwareState firmware;
    std::deque<Reply> replies;
    std::map<UCHAR, ULONG> timeoutMs;
    std::set<void*> live;
    std::vector<HalvoStandInCall> calls;
    int nextHandle = 0;
};

State& TheState() {
    static State state;
    return state;
}

void Record(State& s, const HalvoStandInCall& call) {
    if (s.calls.size() < kCallsKept) s.calls.push_back(call);
}

HalvoStandInCall Call(int function, void* handle) {
    HalvoStandInCall call{};
    call.function = function;
    call.handle = handle;
    return call;
}

HalvoStandInCall TransferCall(int function, void* handle, UCHAR pipe, ULONG length, LPOVERLAPPED overlapped) {
    HalvoStandInCall call = Call(function, handle);
    call.pipe = pipe;
    call.length = length;
    call.overlapped = overlapped != nullptr;
    return call;
}

// A real access violation, raised where no lock of ours is held.
void Fault() {
    volatile int* volatile nowhere = reinterpret_cast<int*>(16);
    *nowhere = 1;
}

enum class After { Return, Fault, Throw };

}  // namespace

STANDIN_EXPORT void HalvoStandInReset(const HalvoStandInSetup* setup) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.setup = *setup;
    s.firmware = sim::FirmwareState{};
    s.firmware.protect = s.config.protect;
    s.replies.clear();
    s.timeoutMs.clear();
    s.live.clear();
    s.calls.clear();
}

STANDIN_EXPORT void HalvoStandInConfigure(const HalvoStandInSetup* setup) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.setup = *setup;
}

STANDIN_EXPORT int HalvoStandInCalls(HalvoStandInCall* calls, int capacity) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int i = 0; i < capacity && static_cast<std::size_t>(i) < s.calls.size(); ++i) calls[i] = s.calls[i];
    return static_cast<int>(s.calls.size());
}

STANDIN_EXPORT int HalvoStandInLiveInterfaces() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.live.size());
}

STANDIN_EXPORT BOOL WINAPI WinUsb_Initialize(HANDLE device, PVOID* iface) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HalvoStandInCall call = Call(kStandInInitialize, device);
    call.ok = s.setup.initResult;
    Record(s, call);
    if (s.setup.initResult != 0) {
        // Any distinct non-null value serves as a handle; it is never dereferenced.
        void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + 16 * ++s.nextHandle));
        s.live.insert(handle);
        *iface = handle;
    }
    return s.setup.initResult;
}

STANDIN_EXPORT BOOL WINAPI WinUsb_Free(PVOID iface) {
    State& s = TheState();
    BOOL result = FALSE;
    bool fault = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        HalvoStandInCall call = Call(kStandInFree, iface);
        fault = s.setup.faultInFree != 0;
        if (!fault && s.setup.freeResult != 0 && s.live.erase(iface) == 1) result = TRUE;
        call.ok = result;
        Record(s, call);
    }
    if (fault) Fault();
    return result;
}

STANDIN_EXPORT BOOL WINAPI WinUsb_SetPipePolicy(PVOID iface, UCHAR pipe, ULONG policy, ULONG length,
                                                PVOID value) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HalvoStandInCall call = Call(kStandInSetPipePolicy, iface);
    call.pipe = pipe;
    call.policy = policy;
    call.length = length;
    if (length == sizeof(ULONG)) std::memcpy(&call.value, value, sizeof(ULONG));
    call.ok = s.live.count(iface) == 1;
    if (call.ok && policy == kPipeTransferTimeout && length == sizeof(ULONG))
        s.timeoutMs[pipe] = static_cast<ULONG>(call.value);
    Record(s, call);
    return call.ok;
}

STANDIN_EXPORT BOOL WINAPI WinUsb_FlushPipe(PVOID iface, UCHAR pipe) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    HalvoStandInCall call = Call(kStandInFlushPipe, iface);
    call.pipe = pipe;
    call.ok = s.live.count(iface) == 1;
    Record(s, call);
    return call.ok;
}

STANDIN_EXPORT BOOL WINAPI WinUsb_WritePipe(PVOID iface, UCHAR pipe, PUCHAR buffer, ULONG length,
                                            PULONG transferred, LPOVERLAPPED overlapped) {
    State& s = TheState();
    bool fault = false;
    BOOL result = FALSE;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        HalvoStandInCall call = TransferCall(kStandInWritePipe, iface, pipe, length, overlapped);
        call.code = length > 0 ? buffer[0] : 0;
        fault = s.setup.faultInWrite[call.code] != 0;
        if (!fault && s.live.count(iface) == 1) {
            protocol::Packet command;
            std::memcpy(command.data(), buffer, length < protocol::kPacketSize ? length : protocol::kPacketSize);
            Reply reply;
            if (!s.setup.silent[call.code] && sim::Answer(s.config, s.firmware, command, reply.bytes).answered) {
                reply.readyAt = Clock::now() + std::chrono::milliseconds(s.setup.lateMs[call.code]);
                s.replies.push_back(reply);
                s.changed.notify_all();
            }
            *transferred = length;
            result = TRUE;
        }
        call.ok = result;
        Record(s, call);
    }
    if (fault) Fault();
    return result;
}

STANDIN_EXPORT BOOL WINAPI WinUsb_ReadPipe(PVOID iface, UCHAR pipe, PUCHAR buffer, ULONG length,
                                           PULONG transferred, LPOVERLAPPED overlapped) {
    State& s = TheState();
    After after = After::Return;
    BOOL result = FALSE;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        HalvoStandInCall call = TransferCall(kStandInReadPipe, iface, pipe, length, overlapped);
        const auto timeout = s.timeoutMs.find(pipe);
        const Clock::duration limit = timeout == s.timeoutMs.end() || timeout->second == 0
                                          ? Clock::duration(kForever)
                                          : Clock::duration(std::chrono::milliseconds(timeout->second));
        const Clock::time_point deadline = Clock::now() + limit;
        for (;;) {
            if (s.live.count(iface) == 0) {
                SetLastError(ERROR_INVALID_HANDLE);
                break;
            }
            const Clock::time_point now = Clock::now();
            if (!s.replies.empty() && s.replies.front().readyAt <= now) {
                const Reply reply = s.replies.front();
                s.replies.pop_front();
                const std::uint8_t command = static_cast<std::uint8_t>(reply.bytes[0] - 1);
                if (s.setup.faultInRead[command]) {
                    after = After::Fault;
                } else if (s.setup.throwInRead[command]) {
                    after = After::Throw;
                } else {
                    const ULONG n = length < protocol::kPacketSize ? length : protocol::kPacketSize;
                    std::memcpy(buffer, reply.bytes.data(), n);
                    *transferred = n;
                    call.code = reply.bytes[0];
                    result = TRUE;
                }
                break;
            }
            if (now >= deadline) {
                SetLastError(ERROR_SEM_TIMEOUT);
                break;
            }
            const Clock::time_point wake = s.replies.empty() ? deadline : std::min(deadline, s.replies.front().readyAt);
            s.changed.wait_until(lock, wake);
        }
        call.ok = result;
        Record(s, call);
    }
    if (after == After::Fault) Fault();
    if (after == After::Throw) throw std::runtime_error("thrown inside WinUsb_ReadPipe");
    return result;
}
