#include "protocol/Commands.h"

#include "protocol/ByteOrder.h"

namespace HalvoInterface::protocol {
namespace {

Packet CommandPacket(std::uint8_t code) {
    Packet p;
    p[0] = code;
    return p;
}

bool Answers(const Packet& reply, std::uint8_t command) { return reply[0] == ReplyCode(command); }

}  // namespace

Packet EncodeDeviceInfo() { return CommandPacket(code::kDeviceInfo); }

std::optional<DeviceInfo> DecodeDeviceInfo(const Packet& reply) {
    if (!Answers(reply, code::kDeviceInfo)) return std::nullopt;
    if (reply[1] != kLineProfi && reply[1] != kLineBasic) return std::nullopt;
    return DeviceInfo{reply[1], reply[2], reply[3], reply[4], reply[5], reply[6]};
}

Packet EncodeDeviceParam() { return CommandPacket(code::kDeviceParam); }

std::optional<DeviceParam> DecodeDeviceParam(const Packet& reply) {
    if (!Answers(reply, code::kDeviceParam)) return std::nullopt;
    return DeviceParam{ReadLE32(reply, 1), ReadLE32(reply, 5), ReadLE32(reply, 9)};
}

Packet EncodeDeviceMenu(std::uint8_t power) {
    Packet p = CommandPacket(code::kDeviceMenu);
    p[1] = power;
    return p;
}

bool DecodeDeviceMenu(const Packet& reply) { return Answers(reply, code::kDeviceMenu); }

Packet EncodeTempProtect(std::uint8_t state) {
    Packet p = CommandPacket(code::kTempProtect);
    p[1] = state;
    return p;
}

bool DecodeTempProtect(const Packet& reply) { return Answers(reply, code::kTempProtect); }

Packet EncodeSetMainValue(std::int32_t value, bool write) {
    Packet p = CommandPacket(code::kSetMainValue);
    WriteBE32(p, 1, static_cast<std::uint32_t>(value));
    p[6] = write ? 1 : 0;
    return p;
}

std::optional<std::uint8_t> DecodeSetMainValue(const Packet& reply) {
    if (!Answers(reply, code::kSetMainValue)) return std::nullopt;
    return reply[5];
}

Packet EncodeGetWriteValue() { return CommandPacket(code::kGetWriteValue); }

std::optional<WriteValue> DecodeGetWriteValue(const Packet& reply) {
    if (!Answers(reply, code::kGetWriteValue)) return std::nullopt;
    return WriteValue{static_cast<std::int32_t>(ReadLE32(reply, 1)), reply[5], reply[6] == 1};
}

Packet EncodeReadings() { return CommandPacket(code::kReadings); }

std::optional<Temperatures> DecodeTemperatures(const Packet& reply) {
    if (!Answers(reply, code::kReadings)) return std::nullopt;
    return Temperatures{ReadLE16(reply, 1), ReadLE16(reply, 3), ReadLE16(reply, 5)};
}

std::optional<bool> DecodeExternalInput(const Packet& reply) {
    if (!Answers(reply, code::kReadings)) return std::nullopt;
    return reply[7] == 1;
}

}  // namespace HalvoInterface::protocol
