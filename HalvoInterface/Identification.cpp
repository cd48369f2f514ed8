#include <HalvoInterface/HalvoDevice.h>

#include "protocol/Commands.h"

namespace HalvoInterface {

bool HalvoDevice::GetDeviceInfo() {
    protocol::Packet reply;
    if (!Finish(ExchangeCommand(protocol::EncodeDeviceInfo(), reply))) return false;
    // The reply code answered; the line byte is the second test of this command.
    const std::optional<protocol::DeviceInfo> info = protocol::DecodeDeviceInfo(reply);
    if (!info) return Finish(Failure{FailureKind::WrongReply, 0});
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
    if (!Finish(ExchangeCommand(protocol::EncodeDeviceParam(), reply))) return false;
    const protocol::DeviceParam param = *protocol::DecodeDeviceParam(reply);
    std::lock_guard<std::mutex> lock(identityLock);
    deviceID = param.id;
    deviceNumStart = param.starts;
    deviceTimeAtConnect = param.time;
    return true;
}

}  // namespace HalvoInterface
