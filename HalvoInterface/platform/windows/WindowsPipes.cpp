// The two pipes: one synchronous 64-byte transfer each way, bounded by PIPE_TRANSFER_TIMEOUT,
// every WinUSB call inside the access-violation guard. After a read that failed or timed
// out, a reply may still arrive for that command; it is discarded before the next command is
// written, so it is never taken as that command's answer. Nothing is drained otherwise.
#include "platform/windows/FaultGuard.h"
#include "platform/windows/WindowsPlatformImpl.h"

#include "protocol/Packet.h"

#include <algorithm>
#include <limits>

namespace HalvoInterface::platform {
namespace {

// How long each read of the drain waits for a stale reply, and how many it takes at most: a
// late reply is already waiting in the device when the next command comes, so a short wait
// finds it, and a device that keeps sending cannot hold the write up for long.
const ULONG kDrainTimeoutMs = 10;
const int kDrainReadsAtMost = 4;

bool SetPipeTimeout(WINUSB_INTERFACE_HANDLE winusb, UCHAR pipe, ULONG timeoutMs) {
    return WinUsb_SetPipePolicy(winusb, pipe, PIPE_TRANSFER_TIMEOUT, static_cast<ULONG>(sizeof timeoutMs),
                                &timeoutMs) == TRUE;
}

// What the drain before a write took off the IN pipe, kept to be reported once the guarded
// calls are over (a listener is the host's code: it must not run inside the guard).
struct Discarded {
    UCHAR bytes[kDrainReadsAtMost][protocol::kPacketSize];
    ULONG length[kDrainReadsAtMost];
    int count;
};

// FlushPipe drops what WinUSB itself holds of the pipe; the short reads take what the device
// still has to send.
void DrainStaleReplies(StartedInterface& started, Discarded& discarded) {
    const UCHAR pipe = started.stalePipe;
    started.stalePipe = 0;
    WinUsb_FlushPipe(started.winusb, pipe);
    const ULONG drainMs =
        started.timeoutMs == 0 ? kDrainTimeoutMs : std::min(kDrainTimeoutMs, started.timeoutMs);
    // Without the short time-out, a read here could wait the full one: then rather not drain.
    if (!SetPipeTimeout(started.winusb, pipe, drainMs)) return;
    for (int i = 0; i < kDrainReadsAtMost; ++i) {
        ULONG got = 0;
        if (!WinUsb_ReadPipe(started.winusb, pipe, discarded.bytes[i], static_cast<ULONG>(protocol::kPacketSize),
                             &got, nullptr))
            break;
        discarded.length[i] = std::min<ULONG>(got, static_cast<ULONG>(protocol::kPacketSize));
        discarded.count = i + 1;
    }
    // Back to the pipe's own time-out; failing that, both pipes are set again before the
    // next transfer.
    if (started.timeoutMs == 0 || !SetPipeTimeout(started.winusb, pipe, started.timeoutMs))
        started.timeoutMs = 0;
}

struct Transfer {
    StartedInterface* started;
    ULONG timeoutMs;
    UCHAR pipe;
    PUCHAR data;
    ULONG length;
    BOOL ok;
    ULONG transferred;
    DWORD error;           // GetLastError() after a failed transfer
    Discarded discarded;   // filled by the drain before a write
};

void Prepare(Transfer& t) {
    if (t.started->timeoutMs != t.timeoutMs) ApplyPipeTimeout(*t.started, t.timeoutMs);
}

void WriteGuarded(void* context) {
    Transfer& t = *static_cast<Transfer*>(context);
    if (t.started->stalePipe != 0) DrainStaleReplies(*t.started, t.discarded);
    Prepare(t);
    t.ok = WinUsb_WritePipe(t.started->winusb, t.pipe, t.data, t.length, &t.transferred, nullptr);
}

void ReadGuarded(void* context) {
    Transfer& t = *static_cast<Transfer*>(context);
    Prepare(t);
    t.ok = WinUsb_ReadPipe(t.started->winusb, t.pipe, t.data, t.length, &t.transferred, nullptr);
    if (!t.ok) t.error = GetLastError();
}

ULONG LengthOf(std::size_t length) {
    return static_cast<ULONG>(std::min<std::size_t>(length, std::numeric_limits<ULONG>::max()));
}

TransferResult Run(void (*body)(void*), Transfer& t, std::size_t asked) {
    if (!RunCatchingAccessViolation(body, &t)) return {Outcome::AccessViolation, 0};
    const std::size_t transferred = std::min<std::size_t>(t.transferred, asked);
    if (t.ok) return {Outcome::Success, transferred};
    return {t.error == ERROR_SEM_TIMEOUT ? Outcome::Timeout : Outcome::Failure, transferred};
}

}  // namespace

void ApplyPipeTimeout(StartedInterface& started, ULONG timeoutMs) {
    const bool out = SetPipeTimeout(started.winusb, protocol::kPipeOut, timeoutMs);
    const bool in = SetPipeTimeout(started.winusb, protocol::kPipeIn, timeoutMs);
    started.timeoutMs = out && in ? timeoutMs : 0;
}

TransferResult WindowsPlatform::WritePipe(InterfaceHandle iface, std::uint8_t pipe,
                                          const std::uint8_t* data, std::size_t length) {
    if (iface == nullptr) return {Outcome::Failure, 0};
    // WinUSB takes a non-const buffer for writes too; it only reads it.
    Transfer t{static_cast<StartedInterface*>(iface), impl->timeoutMs.load(), pipe,
               const_cast<PUCHAR>(data), LengthOf(length), FALSE, 0, 0, {}};
    const TransferResult result = Run(&WriteGuarded, t, length);
    if (StaleInputListener* listener = impl->staleListener.load())
        for (int i = 0; i < t.discarded.count; ++i)
            listener->StaleInput(iface, t.discarded.bytes[i], t.discarded.length[i]);
    return result;
}

TransferResult WindowsPlatform::ReadPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data,
                                         std::size_t length) {
    if (iface == nullptr) return {Outcome::Failure, 0};
    auto* started = static_cast<StartedInterface*>(iface);
    Transfer t{started, impl->timeoutMs.load(), pipe, data, LengthOf(length), FALSE, 0, 0, {}};
    const TransferResult result = Run(&ReadGuarded, t, length);
    if (result.outcome != Outcome::Success) started->stalePipe = pipe;
    return result;
}

void WindowsPlatform::SetStaleInputListener(StaleInputListener* listener) { impl->staleListener = listener; }

}  // namespace HalvoInterface::platform
