#ifndef HALVOINTERFACE_PLATFORM_SIM_SIMFIRMWARE_H
#define HALVOINTERFACE_PLATFORM_SIM_SIMFIRMWARE_H

#include "platform/sim/SimOnly.h"

#include "protocol/Packet.h"

#include <HalvoInterface/platform/SimPlatform.h>

#include <cstdint>

namespace HalvoInterface::platform::sim {

// What a healthy device remembers between commands.
struct FirmwareState {
    std::int32_t value = 0;
    bool set = false;
    std::uint8_t protect = 0;
    std::uint8_t power = 1;
};

enum class Effect { None, Restart };

struct FirmwareAnswer {
    bool answered;  // false for a command the firmware does not know: it stays silent
    Effect effect;  // what happens once the reply has been read
};

// The firmware's answer to one command, as a healthy device gives it.
FirmwareAnswer Answer(const SimDeviceConfig& config, FirmwareState& state, const protocol::Packet& command,
                      protocol::Packet& reply);

// Numbers a reply (SimDeviceConfig::numberReplies): `serial` goes into the first temperature
// of a 0xD7 reply and into the value of a 0xD3 reply; other replies stay as they are.
void NumberReply(std::uint64_t serial, protocol::Packet& reply);

}  // namespace HalvoInterface::platform::sim

#endif
