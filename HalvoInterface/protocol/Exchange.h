#ifndef HALVOINTERFACE_PROTOCOL_EXCHANGE_H
#define HALVOINTERFACE_PROTOCOL_EXCHANGE_H

#include "protocol/Packet.h"

#include <HalvoInterface/Failure.h>
#include <HalvoInterface/detail/DeviceState.h>
#include <HalvoInterface/platform/Platform.h>

#include <chrono>
#include <mutex>

namespace HalvoInterface::protocol {

// The one place that decides how commands and replies are paired, for every backend.
//
// The packets carry no sequence number, so a reply that comes after its read gave up looks
// like the answer to the next command. The rule: after any fault (a read that failed, timed
// out, was short or carried another command's reply code; a halted pipe; a fault in the
// driver) the exchange is in recovery for kRecoveryWindow(time-out) from the last fault or the
// last stale reply found. In recovery every exchange first takes what already waits on the IN
// pipe (up to kDrainReads reads of kDrainWait each) and throws it away. A late reply of the
// same code as the next command, arriving after that command was written, can still be taken
// as its answer: that costs one result, and the drain before the command after it removes the
// reply left behind, so the exchange is back in step from then on. Outside recovery an exchange
// is exactly one write and one read.
inline constexpr std::chrono::milliseconds kDrainWait{10};
inline constexpr int kDrainReads = 16;
inline constexpr std::chrono::milliseconds kMinimumRecovery{1000};
// A day at most: a host's time-out may be as long as it likes without the window's end
// overflowing the clock.
inline constexpr std::chrono::milliseconds kLongestRecovery{24 * 60 * 60 * 1000};
constexpr std::chrono::milliseconds kRecoveryWindow(std::chrono::milliseconds timeout) {
    if (timeout >= kLongestRecovery / 2) return kLongestRecovery;
    return 2 * timeout > kMinimumRecovery ? 2 * timeout : kMinimumRecovery;
}

// One command exchange under `lock`: write the command to pipe 0x01, read the reply from pipe
// 0x81. `reply` ends up holding exactly the bytes the platform delivered, the rest zeros; a
// fault caught inside a transfer leaves it all zeros, so no reply code can match. Returns why
// the reply does not answer `command`, or FailureKind::None when its reply code does.
// Exceptions from the platform pass through with the lock released.
Failure ExchangeCommand(platform::Platform& platform, platform::InterfaceHandle iface, std::mutex& lock,
                        detail::Recovery& recovery, const Packet& command, Packet& reply);

}  // namespace HalvoInterface::protocol

#endif
