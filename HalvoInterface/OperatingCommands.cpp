/*
 * Sends the operating commands: power, protection, the main value and the readings. Each builds a
 * packet, runs it through ExchangeCommand and lets Finish turn the outcome into the bool result.
 * Commands with out-parameters refuse null pointers before anything is sent, and write their
 * results only after a successful exchange, so a failed call leaves the caller's variables
 * untouched.
 */
#include <HalvoInterface/HalvoDevice.h>

#include "protocol/Commands.h"

namespace HalvoInterface {

namespace {
const Failure kNullArgument{FailureKind::InvalidArgument, 0};
}  // namespace

// The power byte is sent as given, without a range check; DeviceOFF, DeviceON and DeviceRestart
// supply the named values.
bool HalvoDevice::DeviceMenu(std::uint8_t power) {
    protocol::Packet reply;
    return Finish(ExchangeCommand(protocol::EncodeDeviceMenu(power), reply));
}

bool HalvoDevice::DeviceOFF() { return DeviceMenu(protocol::kPowerOff); }

bool HalvoDevice::DeviceON() { return DeviceMenu(protocol::kPowerOn); }

bool HalvoDevice::DeviceRestart() {
    // If the restart command fails, the connection is kept, so the caller can try again.
    if (!DeviceMenu(protocol::kPowerRestart)) return false;
    // On success the handles are released and the host has to connect again. False from here means
    // the restart was answered but a handle could not be released.
    return DisconnectDevice();
}

// The state byte is passed through unchecked; the two wrappers below use 0 and 1.
bool HalvoDevice::SetTempProtect(std::uint8_t state) {
    protocol::Packet reply;
    return Finish(ExchangeCommand(protocol::EncodeTempProtect(state), reply));
}

bool HalvoDevice::DisableProtect() { return SetTempProtect(0); }

bool HalvoDevice::EnableProtect() { return SetTempProtect(1); }

// The exchange judges the reply code; each decoder below agrees with it, so a reply that
// passed the exchange always decodes.
bool HalvoDevice::SetMainValue(std::int32_t value, bool write, std::uint8_t* protectState) {
    // Checked before the exchange, so the device is not changed by a call whose answer could not
    // be delivered.
    if (protectState == nullptr) return Finish(kNullArgument);
    protocol::Packet reply;
    if (!Finish(ExchangeCommand(protocol::EncodeSetMainValue(value, write), reply))) return false;
    *protectState = *protocol::DecodeSetMainValue(reply);
    return true;
}

bool HalvoDevice::GetWriteValue(std::int32_t* value, bool* set, std::uint8_t* protectState) {
    // One null pointer refuses the whole call, even when the other results could be stored.
    if (value == nullptr || set == nullptr || protectState == nullptr) return Finish(kNullArgument);
    protocol::Packet reply;
    if (!Finish(ExchangeCommand(protocol::EncodeGetWriteValue(), reply))) return false;
    // Decoding into a local first means the three results come from the same reply.
    const protocol::WriteValue read = *protocol::DecodeGetWriteValue(reply);
    *value = read.value;
    *protectState = read.protect;
    *set = read.set;
    return true;
}

bool HalvoDevice::GetTemperature(std::int32_t* tmp1, std::int32_t* tmp2, std::int32_t* tmp3) {
    if (tmp1 == nullptr || tmp2 == nullptr || tmp3 == nullptr) return Finish(kNullArgument);
    protocol::Packet reply;
    // The same readings command serves GetExternalInput; the two methods decode different parts of
    // its reply, so calling both costs two exchanges.
    if (!Finish(ExchangeCommand(protocol::EncodeReadings(), reply))) return false;
    const protocol::Temperatures t = *protocol::DecodeTemperatures(reply);
    *tmp1 = t.t1;
    *tmp2 = t.t2;
    *tmp3 = t.t3;
    return true;
}

bool HalvoDevice::GetExternalInput(bool* input) {
    if (input == nullptr) return Finish(kNullArgument);
    protocol::Packet reply;
    // The reply also carries the temperatures, which are dropped here.
    if (!Finish(ExchangeCommand(protocol::EncodeReadings(), reply))) return false;
    *input = *protocol::DecodeExternalInput(reply);
    return true;
}

}  // namespace HalvoInterface
