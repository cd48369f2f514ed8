// The WinUSB functions the library imports, played on the simulator's device model: a write
// hands the command to the device, a read waits up to the pipe's PIPE_TRANSFER_TIMEOUT for the
// next reply of the IN pipe's queue, WinUsb_ResetPipe clears a halted pipe. What the device
// does comes back as WinUSB says it: a read that got nothing fails with ERROR_SEM_TIMEOUT, a
// halted pipe with ERROR_GEN_FAILURE until it is reset, a device that went away with
// ERROR_BAD_COMMAND. Replies wait in the device until a read takes them: WinUsb_FlushPipe
// drops only what the host side holds, and the stand-in holds nothing.
#include "StandInState.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace {

using namespace halvo_standin;
using HalvoInterface::platform::Outcome;
using HalvoInterface::platform::TransferResult;
namespace protocol = HalvoInterface::protocol;

const ULONG kPipeTransferTimeout = 0x03;
// A read without a time-out waits for ever on WinUSB; here it gives up after this, so that a
// test fails instead of hanging.
const ULONG kForeverMs = 10000;

HalvoStandInCall Call(int function, void* handle, UCHAR pipe = 0) {
    HalvoStandInCall call{};
    call.function = function;
    call.handle = handle;
    call.pipe = pipe;
    return call;
}

// Records the call, then raises a real access violation. Where the library catches it, the
// frames above are left without their clean-up: no lock may be held and nothing may be owned
// then.
void Fault(const HalvoStandInCall& call) {
    HalvoStandInCall recorded = call;
    {
        State& s = TheState();
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, recorded);
    }
    volatile int* volatile nowhere = reinterpret_cast<int*>(16);
    *nowhere = 1;
}

// What a transfer needs of the state, taken under its lock.
struct Target {
    std::shared_ptr<sim::DeviceModel> device;
    std::uint64_t generation = 0;
    ULONG timeoutMs = kForeverMs;
    HalvoStandInSetup setup{};
};

bool Find(void* iface, UCHAR pipe, Target& target) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    target.setup = s.setup;
    const auto found = s.live.find(iface);
    if (found == s.live.end() || !s.device) return false;
    target.device = s.device;
    target.generation = found->second.generation;
    const auto timeout = found->second.timeoutMs.find(pipe);
    if (timeout != found->second.timeoutMs.end() && timeout->second != 0) target.timeoutMs = timeout->second;
    return true;
}

// Windows tells a device that went away by more than one error, as its drivers choose.
DWORD ErrorOf(Outcome outcome, const HalvoStandInSetup& setup) {
    switch (outcome) {
        case Outcome::Timeout: return ERROR_SEM_TIMEOUT;
        case Outcome::Stalled: return ERROR_GEN_FAILURE;
        case Outcome::Gone: return setup.goneError != 0 ? setup.goneError : ERROR_BAD_COMMAND;
        case Outcome::Success: return 0;
        case Outcome::Failure:
        case Outcome::AccessViolation: break;
    }
    return ERROR_GEN_FAILURE;
}

// Records the call and returns what WinUSB would, with the last error set last: taking our
// lock may change it.
BOOL Finish(HalvoStandInCall call, BOOL ok, DWORD error) {
    call.ok = ok;
    call.error = ok ? 0 : error;
    {
        State& s = TheState();
        std::lock_guard<std::mutex> lock(s.mutex);
        Record(s, call);
    }
    if (!ok) SetLastError(error);
    return ok;
}

}  // namespace

STANDIN_EXPORT BOOL WINAPI WinUsb_Initialize(HANDLE device, PVOID* iface) {
    State& s = TheState();
    HalvoStandInCall call = Call(kStandInInitialize, device);
    BOOL result = FALSE;
    DWORD error = ERROR_GEN_FAILURE;
    bool fault = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        fault = s.setup.faultInInit != 0;
        result = fault ? FALSE : s.setup.initResult;
        std::uint64_t generation = 0;
        if (result != FALSE && s.device) {
            error = s.device->Open(&generation);
            if (error != 0) result = FALSE;
        } else if (result != FALSE) {
            result = FALSE;  // no Reset yet: there is no device
        }
        if (result != FALSE) {
            // Any distinct non-null value serves as a handle; it is never dereferenced.
            void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + 16 * ++s.nextHandle));
            s.live[handle].generation = generation;
            *iface = handle;
        }
    }
    if (fault) {
        Fault(call);
        return FALSE;
    }
    return Finish(call, result, error);
}

STANDIN_EXPORT BOOL WINAPI WinUsb_Free(PVOID iface) {
    State& s = TheState();
    HalvoStandInCall call = Call(kStandInFree, iface);
    BOOL result = FALSE;
    bool fault = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        fault = s.setup.faultInFree != 0;
        const auto found = s.live.find(iface);
        if (!fault && s.setup.freeResult != 0 && found != s.live.end()) {
            if (s.device) s.device->Release(found->second.generation);
            s.live.erase(found);
            result = TRUE;
        }
    }
    if (fault) {
        Fault(call);
        return FALSE;
    }
    return Finish(call, result, ERROR_INVALID_HANDLE);
}

STANDIN_EXPORT BOOL WINAPI WinUsb_SetPipePolicy(PVOID iface, UCHAR pipe, ULONG policy, ULONG length,
                                                PVOID value) {
    State& s = TheState();
    HalvoStandInCall call = Call(kStandInSetPipePolicy, iface, pipe);
    call.policy = policy;
    call.length = length;
    if (length == sizeof(ULONG) && value != nullptr) std::memcpy(&call.value, value, sizeof(ULONG));
    BOOL ok = FALSE;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto found = s.live.find(iface);
        ok = found != s.live.end();
        if (ok && policy == kPipeTransferTimeout && length == sizeof(ULONG))
            found->second.timeoutMs[pipe] = static_cast<ULONG>(call.value);
    }
    return Finish(call, ok, ERROR_INVALID_HANDLE);
}

STANDIN_EXPORT BOOL WINAPI WinUsb_FlushPipe(PVOID iface, UCHAR pipe) {
    Target target;
    const bool live = Find(iface, pipe, target);
    return Finish(Call(kStandInFlushPipe, iface, pipe), live, ERROR_INVALID_HANDLE);
}

STANDIN_EXPORT BOOL WINAPI WinUsb_ResetPipe(PVOID iface, UCHAR pipe) {
    Target target;
    const HalvoStandInCall call = Call(kStandInResetPipe, iface, pipe);
    if (!Find(iface, pipe, target)) return Finish(call, FALSE, ERROR_INVALID_HANDLE);
    const Outcome cleared = target.device->ClearHalt(target.generation, pipe);
    if (cleared == Outcome::Failure) return Finish(call, FALSE, ERROR_INVALID_PARAMETER);
    return Finish(call, cleared == Outcome::Success, ErrorOf(cleared, target.setup));
}

STANDIN_EXPORT BOOL WINAPI WinUsb_WritePipe(PVOID iface, UCHAR pipe, PUCHAR buffer, ULONG length,
                                            PULONG transferred, LPOVERLAPPED overlapped) {
    HalvoStandInCall call = Call(kStandInWritePipe, iface, pipe);
    call.length = length;
    call.overlapped = overlapped != nullptr;
    call.code = length > 0 ? buffer[0] : 0;
    Target target;
    if (!Find(iface, pipe, target)) return Finish(call, FALSE, ERROR_INVALID_HANDLE);
    if (target.setup.faultInWrite[call.code] != 0) {
        target.device.reset();
        Fault(call);
        return FALSE;
    }
    if (pipe != protocol::kPipeOut) return Finish(call, FALSE, ERROR_INVALID_PARAMETER);
    const TransferResult written = target.device->Write(target.generation, buffer, length);
    call.transferred = static_cast<ULONG>(written.transferred);
    if (written.outcome == Outcome::Success) *transferred = call.transferred;
    return Finish(call, written.outcome == Outcome::Success, ErrorOf(written.outcome, target.setup));
}

STANDIN_EXPORT BOOL WINAPI WinUsb_ReadPipe(PVOID iface, UCHAR pipe, PUCHAR buffer, ULONG length,
                                           PULONG transferred, LPOVERLAPPED overlapped) {
    HalvoStandInCall call = Call(kStandInReadPipe, iface, pipe);
    call.length = length;
    call.overlapped = overlapped != nullptr;
    Target target;
    if (!Find(iface, pipe, target)) return Finish(call, FALSE, ERROR_INVALID_HANDLE);
    call.value = target.timeoutMs;
    if (pipe != protocol::kPipeIn) return Finish(call, FALSE, ERROR_INVALID_PARAMETER);
    const TransferResult read =
        target.device->Read(target.generation, buffer, length, std::chrono::milliseconds(target.timeoutMs));
    if (read.outcome == Outcome::AccessViolation) {
        target.device.reset();
        Fault(call);
        return FALSE;
    }
    call.transferred = static_cast<ULONG>(read.transferred);
    call.code = read.transferred > 0 ? buffer[0] : 0;
    if (read.outcome == Outcome::Success && read.transferred > 0 &&
        target.setup.throwInRead[static_cast<std::uint8_t>(buffer[0] - 1)] != 0) {
        Finish(call, FALSE, 0);
        throw std::runtime_error("thrown inside WinUsb_ReadPipe");
    }
    if (read.outcome == Outcome::Success) *transferred = call.transferred;
    return Finish(call, read.outcome == Outcome::Success, ErrorOf(read.outcome, target.setup));
}
