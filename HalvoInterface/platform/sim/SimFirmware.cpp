/*
 * Works out the firmware's reply to one command from the configuration and the state kept between
 * commands, and can write a serial number over part of a finished reply. DeviceModel calls both
 * functions under its lock, so neither locks anything itself.
 */
#include "platform/sim/SimFirmware.h"

#include "protocol/Commands.h"

namespace HalvoInterface::platform::sim {

using namespace protocol;

FirmwareAnswer Answer(const SimDeviceConfig& config, FirmwareState& state, const Packet& command,
                      Packet& reply) {
    reply = Packet{};
    const std::uint8_t op = command[0];
    reply[0] = ReplyCode(op);
    Effect effect = Effect::None;
    switch (op) {
        case code::kDeviceInfo:
            reply[1] = config.line;
            reply[2] = config.major;
            reply[3] = config.minor;
            reply[4] = config.name;
            reply[5] = config.form;
            reply[6] = config.type;
            break;
        case code::kDeviceParam:
            WriteLE32(reply, 1, config.id);
            WriteLE32(reply, 5, config.starts);
            WriteLE32(reply, 9, config.time);
            break;
        case code::kSetMainValue:
            // The value arrives big-endian and goes back little-endian: bytes 00 00 01 02 are
            // stored as 258 and read back as 02 01 00 00, and with echo on, byte 5 of this reply
            // is 02. When byte 6 is not 1 the command is answered but stores nothing.
            if (command[6] == 1) {
                state.value = static_cast<std::int32_t>(ReadBE32(command, 1));
                state.set = true;
            }
            reply[5] = config.echo ? command[4] : state.protect;
            break;
        case code::kGetWriteValue:
            WriteLE32(reply, 1, static_cast<std::uint32_t>(state.value));
            reply[5] = state.protect;
            reply[6] = state.set ? 1 : 0;
            break;
        case code::kTempProtect: state.protect = command[1]; break;
        case code::kReadings:
            WriteLE16(reply, 1, config.temperatures[0]);
            WriteLE16(reply, 3, config.temperatures[1]);
            WriteLE16(reply, 5, config.temperatures[2]);
            reply[7] = config.input ? 1 : 0;
            break;
        case code::kDeviceMenu:
            state.power = command[1];
            // The restart is handed back, not done here, so the reply can be read before the state
            // is reset.
            if (command[1] == kPowerRestart) effect = Effect::Restart;
            break;
        default: reply = Packet{}; return {false, Effect::None};
    }
    return {true, effect};
}

}  // namespace HalvoInterface::platform::sim

namespace HalvoInterface::platform::sim {

void NumberReply(std::uint64_t serial, protocol::Packet& reply) {
    using namespace protocol;
    // Keeps the low 16 bits: serial 65537 is written as 1.
    if (reply[0] == ReplyCode(code::kReadings)) WriteLE16(reply, 1, static_cast<std::uint16_t>(serial));
    if (reply[0] == ReplyCode(code::kGetWriteValue)) WriteLE32(reply, 1, static_cast<std::uint32_t>(serial));
}

}  // namespace HalvoInterface::platform::sim
