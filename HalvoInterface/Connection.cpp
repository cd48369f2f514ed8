#include <HalvoInterface/ConnectionStatus.h>
#include <HalvoInterface/HalvoDevice.h>

#include "platform/Discovery.h"
#include "protocol/Commands.h"

namespace HalvoInterface {

using namespace platform;

namespace {

std::uint8_t Value(ConnectionStatus status) { return static_cast<std::uint8_t>(status); }

}  // namespace

bool HalvoDevice::ConnectDevice(std::int32_t USBID, std::uint8_t* USBFlag) {
    if (USBFlag == nullptr) return Finish(Failure{FailureKind::InvalidArgument, 0});
    failures.Record(Failure{FailureKind::None, 0});
    *USBFlag = Value(ConnectionStatus::OpenedOrIdentified);
    const bool wasConnected = checkProgram1;
    checkProgram1 = false;

    DeviceSetGuard set(usedPlatform);
    const EnumerationResult found = usedPlatform.EnumerateInterface(set.get(), USBID);
    if (!found.found) {
        Clear();
        *USBFlag = Value(ConnectionStatus::NoInterface);
        return false;
    }
    if (found.lastError == kErrorNoMoreItems) {
        Clear();
        *USBFlag = Value(ConnectionStatus::NoMoreItems);
        return false;
    }
    usedPlatform.SelectDeviceRecord(set.get(), USBID);

    const TextRead hardwareId = ReadFirstHardwareId(usedPlatform, set.get());
    if (hardwareId.status == ReadStatus::NoMemory) {
        Clear();
        *USBFlag = Value(ConnectionStatus::NoMemoryForHardwareId);
        return false;
    }
    // Another product, or one whose hardware ID cannot be read: the identity of an earlier
    // connection stays visible.
    if (hardwareId.status != ReadStatus::Ok || !IsHalvoHardwareId(hardwareId.text)) {
        *USBFlag = Value(ConnectionStatus::NotOursOrNotOpened);
        return false;
    }

    // A detail that cannot be read leaves an empty path, which no platform opens.
    const TextRead path = ReadDevicePath(usedPlatform, set.get());
    if (path.status == ReadStatus::NoMemory) {
        Clear();
        *USBFlag = Value(ConnectionStatus::NoMemoryForDetail);
        return false;
    }

    const OpenResult opened = usedPlatform.OpenPath(path.text.c_str());
    if (opened.lastError == 0) {
        // Connecting anew while still holding an earlier connection must not leak it.
        ReleaseHeldHandles();
        MyDeviceHandle = opened.handle;
        // A recovery in progress goes on: replies of the old connection may still wait in
        // the device.
        heldPath = path.text;
        InterfaceHandle iface = nullptr;
        if (usedPlatform.StartInterface(MyDeviceHandle, &iface) != 1) {
            MyWinUSBInterfaceHandle = nullptr;
            return false;
        }
        MyWinUSBInterfaceHandle = iface;
        return Identify(USBFlag, ConnectionStatus::InfoFailed, ConnectionStatus::ParamFailed);
    }

    // The open failed, typically because this object already holds the device. The held
    // device handle, if any, is kept: replacing it by the failed open's value would lose it.
    // When the object holds another device than the one asked for, that connection is not
    // the answer: the host is told the open failed, and what it holds stays as it was.
    if ((MyDeviceHandle != nullptr || MyWinUSBInterfaceHandle != nullptr) && heldPath != path.text) {
        checkProgram1 = wasConnected;
        *USBFlag = Value(ConnectionStatus::NotOursOrNotOpened);
        return false;
    }
    *USBFlag = Value(ConnectionStatus::HeldInterfaceAnswered);
    return Identify(USBFlag, ConnectionStatus::NotOursOrNotOpened, ConnectionStatus::HeldParamFailed);
}

bool HalvoDevice::Identify(std::uint8_t* USBFlag, ConnectionStatus infoFailed, ConnectionStatus paramFailed) {
    if (!GetDeviceInfo()) {
        Clear();
        *USBFlag = Value(infoFailed);
    } else if (!GetDeviceParam()) {
        Clear();
        *USBFlag = Value(paramFailed);
    } else {
        checkProgram1 = true;
    }
    return checkProgram1;
}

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

bool HalvoDevice::DisconnectDevice() {
    // An interface whose release failed after its device closed is still held: retry it.
    if (MyDeviceHandle == nullptr && MyWinUSBInterfaceHandle == nullptr) return false;
    if (MyDeviceHandle != nullptr) {
        if (usedPlatform.CloseDevice(MyDeviceHandle) != Outcome::Success) return false;
        MyDeviceHandle = nullptr;
    }
    if (MyWinUSBInterfaceHandle != nullptr) {
        if (usedPlatform.FreeInterface(MyWinUSBInterfaceHandle) != Outcome::Success) return false;
        MyWinUSBInterfaceHandle = nullptr;
    }
    heldPath.clear();
    Clear();
    return true;
}

void HalvoDevice::ReleaseHeldHandles() {
    if (MyDeviceHandle != nullptr) usedPlatform.CloseDevice(MyDeviceHandle);
    if (MyWinUSBInterfaceHandle != nullptr) usedPlatform.FreeInterface(MyWinUSBInterfaceHandle);
    MyDeviceHandle = nullptr;
    MyWinUSBInterfaceHandle = nullptr;
    heldPath.clear();
}

}  // namespace HalvoInterface
