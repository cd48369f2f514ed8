#include "protocol/Exchange.h"

#include <algorithm>
#include <limits>

namespace HalvoInterface::protocol {
namespace {

using platform::Outcome;
using Clock = std::chrono::steady_clock;

// Takes what waits on the IN pipe; true when anything was there.
bool Drain(platform::Platform& platform, platform::InterfaceHandle iface) {
    platform.FlushPipe(iface, kPipeIn);
    const std::chrono::milliseconds wait = std::min(kDrainWait, platform.Timeout());
    bool found = false;
    Packet stale;
    for (int i = 0; i < kDrainReads; ++i) {
        const platform::TransferResult got =
            platform.DrainPipe(iface, kPipeIn, stale.data(), kPacketSize, wait);
        if (got.outcome == Outcome::Stalled) platform.ClearHalt(iface, kPipeIn);
        if (got.outcome != Outcome::Success || got.transferred == 0) break;
        found = true;
    }
    return found;
}

void Arm(detail::Recovery& recovery, std::chrono::milliseconds timeout) {
    recovery.active = true;
    recovery.until = Clock::now() + kRecoveryWindow(timeout);
}

std::uint32_t Milliseconds(std::chrono::milliseconds timeout) {
    const std::chrono::milliseconds::rep most = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::min(timeout.count(), most));
}

Failure Fail(FailureKind kind, std::uint32_t detail = 0) { return Failure{kind, detail}; }

// What a failed transfer says, in the host's words.
Failure FromOutcome(Outcome outcome, std::chrono::milliseconds timeout, FailureKind otherwise) {
    switch (outcome) {
        case Outcome::Timeout: return Fail(FailureKind::Timeout, Milliseconds(timeout));
        case Outcome::Stalled: return Fail(FailureKind::PipeHalted);
        case Outcome::Gone: return Fail(FailureKind::DeviceGone);
        case Outcome::AccessViolation: return Fail(FailureKind::AccessViolation);
        case Outcome::Success:
        case Outcome::Failure: break;
    }
    return Fail(otherwise);
}

// Kept out of line: the healthy path below stays a small function.
[[gnu::noinline]] void Recover(platform::Platform& platform, platform::InterfaceHandle iface,
                               detail::Recovery& recovery) {
    const Clock::time_point now = Clock::now();
    if (now >= recovery.until)
        recovery.active = false;
    else if (Drain(platform, iface))
        recovery.until = now + kRecoveryWindow(platform.Timeout());
}

// Why an exchange that did not bring its own full reply failed, and recovery armed for what
// may still be on its way: even a short reply with the right code may be the start of one
// whose rest still waits.
[[gnu::noinline]] Failure AfterFault(platform::Platform& platform, platform::InterfaceHandle iface,
                                     detail::Recovery& recovery, std::uint8_t expected, Packet& reply,
                                     const platform::TransferResult& written,
                                     const platform::TransferResult& read) {
    // Only what the platform says it delivered counts; a short reply reads as zeros after it.
    const std::size_t delivered =
        read.outcome == Outcome::AccessViolation ? 0 : std::min(read.transferred, kPacketSize);
    std::fill(reply.bytes.begin() + static_cast<std::ptrdiff_t>(delivered), reply.bytes.end(), 0);

    if (iface == nullptr) return Fail(FailureKind::NotConnected);
    const std::chrono::milliseconds timeout = platform.Timeout();
    if (read.outcome == Outcome::Stalled) platform.ClearHalt(iface, kPipeIn);
    if (written.outcome != Outcome::Gone && read.outcome != Outcome::Gone) Arm(recovery, timeout);
    // Reply byte 0 alone decides: what a read delivered counts whatever it reported.
    if (delivered > 0 && reply[0] == expected) return Fail(FailureKind::None);
    if (written.outcome == Outcome::Stalled || written.outcome == Outcome::Gone)
        return FromOutcome(written.outcome, timeout, FailureKind::WriteFailed);
    if (read.outcome != Outcome::Success) {
        // A command that was never written has no reply to wait for: say so, not "timeout".
        if (written.outcome == Outcome::Failure &&
            (read.outcome == Outcome::Timeout || read.outcome == Outcome::Failure))
            return Fail(FailureKind::WriteFailed);
        return FromOutcome(read.outcome, timeout, FailureKind::ReadFailed);
    }
    if (delivered == 0) return Fail(FailureKind::ShortReply, 0);
    return Fail(FailureKind::WrongReplyCode, reply[0]);
}

}  // namespace

Failure ExchangeCommand(platform::Platform& platform, platform::InterfaceHandle iface, std::mutex& lock,
                        detail::Recovery& recovery, const Packet& command, Packet& reply) {
    // Every path below writes all 64 bytes of `reply`, so it is not cleared first.
    std::lock_guard<std::mutex> guard(lock);
    if (recovery.active && iface != nullptr) Recover(platform, iface, recovery);

    const platform::TransferResult written = platform.WritePipe(iface, kPipeOut, command.data(), kPacketSize);
    if (written.outcome == Outcome::AccessViolation) {
        reply.bytes.fill(0);
        Arm(recovery, platform.Timeout());
        return Fail(FailureKind::AccessViolation);
    }
    if (written.outcome == Outcome::Stalled) platform.ClearHalt(iface, kPipeOut);
    // The read follows whatever the write reported: the device may have taken the command.
    const platform::TransferResult read =
        platform.ReadPipe(iface, kPipeIn, reply.data(), kPacketSize, platform::kReplyTimeout);
    const std::uint8_t expected = ReplyCode(command[0]);
    if (read.outcome == Outcome::Success && read.transferred == kPacketSize && reply[0] == expected)
        return Fail(FailureKind::None);
    return AfterFault(platform, iface, recovery, expected, reply, written, read);
}

}  // namespace HalvoInterface::protocol
