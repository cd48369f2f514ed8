#ifndef HALVOINTERFACE_PROTOCOL_COMMANDS_H
#define HALVOINTERFACE_PROTOCOL_COMMANDS_H

#include "protocol/Packet.h"

#include <cstdint>
#include <optional>

// For each command: the packet it sends and what its reply means. All pure: no state, no
// allocation, so they can be tested and fuzzed byte by byte. A decode yields nothing when
// the reply is not the expected one; the caller then changes nothing.
namespace HalvoInterface::protocol {

inline constexpr std::uint8_t kLineProfi = 0x93;
inline constexpr std::uint8_t kLineBasic = 0x94;

inline constexpr std::uint8_t kPowerOff = 0;
inline constexpr std::uint8_t kPowerOn = 1;
inline constexpr std::uint8_t kPowerRestart = 2;

struct DeviceInfo {
    std::uint8_t line;
    std::uint8_t major;
    std::uint8_t minor;
    std::uint8_t name;
    std::uint8_t form;
    std::uint8_t type;
};

struct DeviceParam {
    std::uint32_t id;
    std::uint32_t starts;
    std::uint32_t time;
};

struct WriteValue {
    std::int32_t value;
    std::uint8_t protect;
    bool set;
};

struct Temperatures {
    std::int32_t t1;
    std::int32_t t2;
    std::int32_t t3;
};

Packet EncodeDeviceInfo();
std::optional<DeviceInfo> DecodeDeviceInfo(const Packet& reply);

Packet EncodeDeviceParam();
std::optional<DeviceParam> DecodeDeviceParam(const Packet& reply);

Packet EncodeDeviceMenu(std::uint8_t power);
bool DecodeDeviceMenu(const Packet& reply);

Packet EncodeTempProtect(std::uint8_t state);
bool DecodeTempProtect(const Packet& reply);

Packet EncodeSetMainValue(std::int32_t value, bool write);
std::optional<std::uint8_t> DecodeSetMainValue(const Packet& reply);  // protection state

Packet EncodeGetWriteValue();
std::optional<WriteValue> DecodeGetWriteValue(const Packet& reply);

// Temperatures and the external input come in the same reply, each read by its own command.
Packet EncodeReadings();
std::optional<Temperatures> DecodeTemperatures(const Packet& reply);
std::optional<bool> DecodeExternalInput(const Packet& reply);

}  // namespace HalvoInterface::protocol

#endif
