#ifndef HALVOINTERFACE_PROTOCOL_EXCHANGE_H
#define HALVOINTERFACE_PROTOCOL_EXCHANGE_H

#include "protocol/Packet.h"

#include <HalvoInterface/platform/Platform.h>

#include <mutex>

namespace HalvoInterface::protocol {

// One command exchange: write the command to pipe 0x01, read the reply from pipe 0x81,
// both under `lock`, so that the write-and-read pairs of one object never interleave.
// `reply` ends up holding exactly the bytes the platform delivered, the rest zeros; a fault
// caught inside a transfer leaves it all zeros, so no reply code can match. Exceptions from
// the platform pass through with the lock released.
void ExchangeCommand(platform::Platform& platform, platform::InterfaceHandle iface,
                     std::mutex& lock, const Packet& command, Packet& reply);

}  // namespace HalvoInterface::protocol

#endif
