#include "protocol/Exchange.h"

#include <algorithm>

namespace HalvoInterface::protocol {

void ExchangeCommand(platform::Platform& platform, platform::InterfaceHandle iface,
                     std::mutex& lock, const Packet& command, Packet& reply) {
    using platform::Outcome;
    // Every path below writes all 64 bytes of `reply`, so it is not cleared first: on the
    // simulated device that clearing was a third of the library's own cost per command.
    std::lock_guard<std::mutex> guard(lock);
    const platform::TransferResult written =
        platform.WritePipe(iface, kPipeOut, command.data(), kPacketSize);
    if (written.outcome == Outcome::AccessViolation) {
        reply.bytes.fill(0);
        return;
    }
    // The read follows whatever the write reported: the device may have taken the command.
    const platform::TransferResult read = platform.ReadPipe(iface, kPipeIn, reply.data(), kPacketSize);
    if (read.outcome == Outcome::AccessViolation) {
        reply.bytes.fill(0);
        return;
    }
    // Only what the platform says it delivered counts; a short reply reads as zeros after it.
    const std::size_t delivered = std::min(read.transferred, kPacketSize);
    std::fill(reply.bytes.begin() + static_cast<std::ptrdiff_t>(delivered), reply.bytes.end(), 0);
}

}  // namespace HalvoInterface::protocol
