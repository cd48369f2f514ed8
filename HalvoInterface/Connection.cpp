#include <HalvoInterface/HalvoDevice.h>

#include "platform/Discovery.h"

namespace HalvoInterface {

using namespace platform;

namespace {

enum ConnectionStatus : std::uint8_t {
    kOpenedOrIdentified = 0,
    kNoMoreItems = 1,
    kNoInterface = 2,
    kNoMemoryForHardwareId = 3,
    kNoMemoryForDetail = 4,
    kInfoFailed = 5,
    kParamFailed = 6,
    kHeldInterfaceAnswered = 7,
    kNotOursOrHeldInfoFailed = 8,
    kHeldParamFailed = 9,
};

}  // namespace

bool HalvoDevice::ConnectDevice(std::int32_t USBID, std::uint8_t* USBFlag) {
    if (USBFlag == nullptr) return Finish(Failure{FailureKind::InvalidArgument, 0});
    failures.Record(Failure{FailureKind::None, 0});
    *USBFlag = kOpenedOrIdentified;
    const bool wasConnected = checkProgram1;
    checkProgram1 = false;

    DeviceSetGuard set(usedPlatform);
    const EnumerationResult found = usedPlatform.EnumerateInterface(set.get(), USBID);
    if (!found.found) {
        Clear();
        *USBFlag = kNoInterface;
        return false;
    }
    if (found.lastError == kErrorNoMoreItems) {
        Clear();
        *USBFlag = kNoMoreItems;
        return false;
    }
    usedPlatform.SelectDeviceRecord(set.get(), USBID);

    const TextRead hardwareId = ReadFirstHardwareId(usedPlatform, set.get());
    if (hardwareId.status == ReadStatus::NoMemory) {
        Clear();
        *USBFlag = kNoMemoryForHardwareId;
        return false;
    }
    // Another product, or one whose hardware ID cannot be read: the identity of an earlier
    // connection stays visible.
    if (hardwareId.status != ReadStatus::Ok || !IsHalvoHardwareId(hardwareId.text)) {
        *USBFlag = kNotOursOrHeldInfoFailed;
        return false;
    }

    // A detail that cannot be read leaves an empty path, which no platform opens.
    const TextRead path = ReadDevicePath(usedPlatform, set.get());
    if (path.status == ReadStatus::NoMemory) {
        Clear();
        *USBFlag = kNoMemoryForDetail;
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
        return Identify(USBFlag, kInfoFailed, kParamFailed);
    }

    // The open failed, typically because this object already holds the device. The held
    // device handle, if any, is kept: replacing it by the failed open's value would lose it.
    // When the object holds another device than the one asked for, that connection is not
    // the answer: the host is told the open failed, and what it holds stays as it was.
    if ((MyDeviceHandle != nullptr || MyWinUSBInterfaceHandle != nullptr) && heldPath != path.text) {
        checkProgram1 = wasConnected;
        *USBFlag = kNotOursOrHeldInfoFailed;
        return false;
    }
    *USBFlag = kHeldInterfaceAnswered;
    return Identify(USBFlag, kNotOursOrHeldInfoFailed, kHeldParamFailed);
}

bool HalvoDevice::Identify(std::uint8_t* USBFlag, std::uint8_t infoFailed, std::uint8_t paramFailed) {
    if (!GetDeviceInfo()) {
        Clear();
        *USBFlag = infoFailed;
    } else if (!GetDeviceParam()) {
        Clear();
        *USBFlag = paramFailed;
    } else {
        checkProgram1 = true;
    }
    return checkProgram1;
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
