#include "protocol/Commands.h"

#include "protocol/ByteOrder.h"

namespace HalvoInterface::protocol {
namespace {

Packet CommandPacket(std::uint8_t code) {
    Packet p;
    p[0] = code;
    return p;
}

}  // namespace

Packet EncodeDeviceInfo() { return CommandPacket(code::kDeviceInfo); }

Packet EncodeDeviceParam() { return CommandPacket(code::kDeviceParam); }

Packet EncodeDeviceMenu(std::uint8_t power) {
    Packet p = CommandPacket(code::kDeviceMenu);
    p[1] = power;
    return p;
}

Packet EncodeTempProtect(std::uint8_t state) {
    Packet p = CommandPacket(code::kTempProtect);
    p[1] = state;
    return p;
}

Packet EncodeSetMainValue(std::int32_t value, bool write) {
    Packet p = CommandPacket(code::kSetMainValue);
    WriteBE32(p, 1, static_cast<std::uint32_t>(value));
    p[6] = write ? 1 : 0;
    return p;
}

Packet EncodeGetWriteValue() { return CommandPacket(code::kGetWriteValue); }

Packet EncodeReadings() { return CommandPacket(code::kReadings); }

}  // namespace HalvoInterface::protocol
