/*
 * Builds the command packets and turns reply codes into text. Encoders start from CommandPacket,
 * which puts the command code in byte 0, and place any arguments from byte 1 on; ExchangeCommand
 * derives the expected reply code from that first byte. DescribeDeviceInfo passes each field of a
 * decoded DeviceInfo through its text function.
 */
#include "protocol/Commands.h"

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
    // The cast keeps the two's-complement bits, so -2 goes out as FF FF FF FE in bytes 1 to 4. The
    // write flag belongs in byte 6; byte 5 is not set here.
    WriteBE32(p, 1, static_cast<std::uint32_t>(value));
    p[6] = write ? 1 : 0;
    return p;
}

Packet EncodeGetWriteValue() { return CommandPacket(code::kGetWriteValue); }

Packet EncodeReadings() { return CommandPacket(code::kReadings); }

const char* NameText(std::uint8_t code) {
    switch (code) {
        case 0: return "Resistance";
        case 1: return "Capacitance";
        case 2: return "Inductance";
        default: return "Other";
    }
}

const char* FormText(std::uint8_t code) {
    switch (code) {
        case 0: return "FULL";
        case 1: return "LITE";
        default: return "ANY";
    }
}

const char* TypeText(std::uint8_t code) {
    switch (code) {
        case 0: return "ST";
        case 1: return "PW";
        case 2: return "HP";
        case 3: return "XW";
        default: return "NA";
    }
}

const char* LineText(std::uint8_t line) { return line == kLineProfi ? "PROFI" : "BASIC"; }

std::string VersionText(std::uint8_t major, std::uint8_t minor) {
    return Decimal(major) + (minor < 10 ? ".0" : ".") + Decimal(minor);
}

IdentityTexts DescribeDeviceInfo(const DeviceInfo& info) {
    IdentityTexts t;
    t.version = VersionText(info.major, info.minor);
    t.name = NameText(info.name);
    t.form = FormText(info.form);
    t.type = TypeText(info.type);
    t.line = LineText(info.line);
    // Joined last, because it reads the five texts set above, as in "PROFI Resistance FULL ST
    // 1.03".
    t.summary = t.line + " " + t.name + " " + t.form + " " + t.type + " " + t.version;
    return t;
}

std::string Decimal(std::uint32_t value) { return std::to_string(value); }

std::string TimeText(std::uint32_t units) {
    const std::uint32_t hours = units / 36;
    // Multiplying first keeps the fraction: 1000 units leave 28 after 27 hours, and 28 * 60 / 36
    // gives 46, where 28 / 36 would give 0. The remainder is at most 35, so the product cannot
    // overflow.
    const std::uint32_t minutes = (units % 36) * 60 / 36;
    return Decimal(hours) + "h " + Decimal(minutes) + "min";
}

}  // namespace HalvoInterface::protocol
