#include <HalvoInterface/HalvoDevice.h>

#include "protocol/Commands.h"
#include "protocol/IdentityText.h"

namespace HalvoInterface {

bool HalvoDevice::GetDeviceInfo() {
    protocol::Packet reply;
    ExchangeCommand(protocol::EncodeDeviceInfo(), reply);
    const std::optional<protocol::DeviceInfo> info = protocol::DecodeDeviceInfo(reply);
    if (!info) return false;
    protocol::IdentityTexts texts = protocol::DescribeDeviceInfo(*info);
    // Each field is published whole, one at a time, so a getter sees the old or the new one.
    std::lock_guard<std::mutex> lock(identityLock);
    firmDeviceID = info->line;
    stringDeviceVersion.swap(texts.version);
    stringDeviceName.swap(texts.name);
    stringDeviceForm.swap(texts.form);
    stringDeviceType.swap(texts.type);
    stringDeviceLine.swap(texts.line);
    stringDeviceConnect.swap(texts.summary);
    return true;
}

bool HalvoDevice::GetDeviceParam() {
    protocol::Packet reply;
    ExchangeCommand(protocol::EncodeDeviceParam(), reply);
    const std::optional<protocol::DeviceParam> param = protocol::DecodeDeviceParam(reply);
    if (!param) return false;
    std::lock_guard<std::mutex> lock(identityLock);
    deviceID = param->id;
    deviceNumStart = param->starts;
    deviceTimeAtConnect = param->time;
    return true;
}

}  // namespace HalvoInterface
