// The two pipes: one synchronous 64-byte transfer each way, bounded by PIPE_TRANSFER_TIMEOUT,
// every WinUSB call inside the access-violation guard. Which reply answers which command is
// not decided here: the exchange above the platform does that for every backend.
#include "platform/windows/FaultGuard.h"
#include "platform/windows/WindowsInternal.h"

#include "protocol/Packet.h"

#include <algorithm>
#include <limits>

namespace HalvoInterface::platform::windows {
namespace {

struct Transfer {
    StartedInterface* started;
    ULONG timeoutMs;
    UCHAR pipe;
    PUCHAR data;
    ULONG length;
    BOOL ok;
    ULONG transferred;
    DWORD error;  // GetLastError() after a failed transfer
};

void Prepare(Transfer& t) {
    const ULONG current = t.pipe == protocol::kPipeIn ? t.started->inTimeoutMs : t.started->outTimeoutMs;
    if (current != t.timeoutMs) ApplyPipeTimeout(*t.started, t.pipe, t.timeoutMs);
}

void WriteGuarded(void* context) {
    Transfer& t = *static_cast<Transfer*>(context);
    Prepare(t);
    t.ok = WinUsb_WritePipe(t.started->winusb, t.pipe, t.data, t.length, &t.transferred, nullptr);
    if (!t.ok) t.error = GetLastError();
}

void ReadGuarded(void* context) {
    Transfer& t = *static_cast<Transfer*>(context);
    Prepare(t);
    t.ok = WinUsb_ReadPipe(t.started->winusb, t.pipe, t.data, t.length, &t.transferred, nullptr);
    if (!t.ok) t.error = GetLastError();
}

struct PipeCall {
    StartedInterface* started;
    UCHAR pipe;
    BOOL ok;
    DWORD error;
};

void FlushGuarded(void* context) {
    PipeCall& c = *static_cast<PipeCall*>(context);
    c.ok = WinUsb_FlushPipe(c.started->winusb, c.pipe);
}

void ResetGuarded(void* context) {
    PipeCall& c = *static_cast<PipeCall*>(context);
    c.ok = WinUsb_ResetPipe(c.started->winusb, c.pipe);
    if (!c.ok) c.error = GetLastError();
}

// ERROR_NO_SUCH_DEVICE, which mingw-w64's headers lack.
const DWORD kErrorNoSuchDevice = 433;

ULONG LengthOf(std::size_t length) {
    return static_cast<ULONG>(std::min<std::size_t>(length, std::numeric_limits<ULONG>::max()));
}

// What WinUSB's last error says about a failed call: a stalled endpoint comes back as a
// general failure, a device that went away as one of the "not there" errors.
Outcome OutcomeOf(DWORD error) {
    switch (error) {
        case ERROR_SEM_TIMEOUT: return Outcome::Timeout;
        case ERROR_GEN_FAILURE: return Outcome::Stalled;
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case kErrorNoSuchDevice: return Outcome::Gone;
        default: return Outcome::Failure;
    }
}

TransferResult Run(void (*body)(void*), Transfer& t, std::size_t asked) {
    if (!RunCatchingAccessViolation(body, &t)) return {Outcome::AccessViolation, 0};
    const std::size_t transferred = std::min<std::size_t>(t.transferred, asked);
    if (t.ok) return {Outcome::Success, transferred};
    return {OutcomeOf(t.error), transferred};
}

}  // namespace

void ApplyPipeTimeout(StartedInterface& started, UCHAR pipe, ULONG timeoutMs) {
    const bool took = WinUsb_SetPipePolicy(started.winusb, pipe, PIPE_TRANSFER_TIMEOUT,
                                           static_cast<ULONG>(sizeof timeoutMs), &timeoutMs) == TRUE;
    (pipe == protocol::kPipeIn ? started.inTimeoutMs : started.outTimeoutMs) = took ? timeoutMs : 0;
}

TransferResult WritePipe(StartedInterface& started, UCHAR pipe, const std::uint8_t* data, std::size_t length,
                         ULONG timeoutMs) {
    // WinUSB takes a non-const buffer for writes too; it only reads it.
    Transfer t{&started, timeoutMs, pipe, const_cast<PUCHAR>(data), LengthOf(length), FALSE, 0, 0};
    started.writeStartedMs = GetTickCount64();
    return Run(&WriteGuarded, t, length);
}

TransferResult ReadPipe(StartedInterface& started, UCHAR pipe, std::uint8_t* data, std::size_t length,
                        ULONG timeoutMs) {
    Transfer t{&started, timeoutMs, pipe, data, LengthOf(length), FALSE, 0, 0};
    return Run(&ReadGuarded, t, length);
}

void FlushPipe(StartedInterface& started, UCHAR pipe) {
    PipeCall c{&started, pipe, FALSE, 0};
    RunCatchingAccessViolation(&FlushGuarded, &c);
}

Outcome ResetPipe(StartedInterface& started, UCHAR pipe) {
    PipeCall c{&started, pipe, FALSE, 0};
    if (!RunCatchingAccessViolation(&ResetGuarded, &c)) return Outcome::AccessViolation;
    if (c.ok) return Outcome::Success;
    return OutcomeOf(c.error) == Outcome::Gone ? Outcome::Gone : Outcome::Failure;
}

}  // namespace HalvoInterface::platform::windows
