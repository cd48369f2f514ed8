#include <HalvoInterface/HalvoDevice.h>

#include "protocol/Commands.h"

namespace HalvoInterface {

bool HalvoDevice::DeviceMenu(std::uint8_t power) {
    protocol::Packet reply;
    ExchangeCommand(protocol::EncodeDeviceMenu(power), reply);
    return protocol::DecodeDeviceMenu(reply);
}

bool HalvoDevice::DeviceOFF() { return DeviceMenu(protocol::kPowerOff); }

bool HalvoDevice::DeviceON() { return DeviceMenu(protocol::kPowerOn); }

bool HalvoDevice::DeviceRestart() {
    if (!DeviceMenu(protocol::kPowerRestart)) return false;
    return DisconnectDevice();
}

bool HalvoDevice::SetTempProtect(std::uint8_t state) {
    protocol::Packet reply;
    ExchangeCommand(protocol::EncodeTempProtect(state), reply);
    return protocol::DecodeTempProtect(reply);
}

bool HalvoDevice::DisableProtect() { return SetTempProtect(0); }

bool HalvoDevice::EnableProtect() { return SetTempProtect(1); }

bool HalvoDevice::SetMainValue(std::int32_t value, bool write, std::uint8_t* protectState) {
    if (protectState == nullptr) return false;
    protocol::Packet reply;
    ExchangeCommand(protocol::EncodeSetMainValue(value, write), reply);
    const std::optional<std::uint8_t> protect = protocol::DecodeSetMainValue(reply);
    if (!protect) return false;
    *protectState = *protect;
    return true;
}

bool HalvoDevice::GetWriteValue(std::int32_t* value, bool* set, std::uint8_t* protectState) {
    if (value == nullptr || set == nullptr || protectState == nullptr) return false;
    protocol::Packet reply;
    ExchangeCommand(protocol::EncodeGetWriteValue(), reply);
    const std::optional<protocol::WriteValue> read = protocol::DecodeGetWriteValue(reply);
    if (!read) return false;
    *value = read->value;
    *protectState = read->protect;
    *set = read->set;
    return true;
}

bool HalvoDevice::GetTemperature(std::int32_t* tmp1, std::int32_t* tmp2, std::int32_t* tmp3) {
    if (tmp1 == nullptr || tmp2 == nullptr || tmp3 == nullptr) return false;
    protocol::Packet reply;
    ExchangeCommand(protocol::EncodeReadings(), reply);
    const std::optional<protocol::Temperatures> t = protocol::DecodeTemperatures(reply);
    if (!t) return false;
    *tmp1 = t->t1;
    *tmp2 = t->t2;
    *tmp3 = t->t3;
    return true;
}

bool HalvoDevice::GetExternalInput(bool* input) {
    if (input == nullptr) return false;
    protocol::Packet reply;
    ExchangeCommand(protocol::EncodeReadings(), reply);
    const std::optional<bool> in = protocol::DecodeExternalInput(reply);
    if (!in) return false;
    *input = *in;
    return true;
}

}  // namespace HalvoInterface
