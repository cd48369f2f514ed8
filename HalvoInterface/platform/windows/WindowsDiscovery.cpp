// Discovery through SetupAPI: the present devices that expose the device's interface GUID,
// the record at the host's index, its first hardware ID and its device path.
#include "platform/windows/WindowsInternal.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace HalvoInterface::platform::windows {
namespace {

// {A7814B47-27C1-11DD-BD0B-0800200C9A66}
const GUID kInterfaceGuid = {0xA7814B47, 0x27C1, 0x11DD, {0xBD, 0x0B, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

const DWORD kPresentInterfaces = 0x12;  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE
static_assert(kPresentInterfaces == (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE), "flags");

// The records' sizes are the platform's own; SetupAPI refuses any other cbSize.
#if defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32 && sizeof(SP_DEVINFO_DATA) == 32, "x64 records");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8, "x64 detail");
#else
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28 && sizeof(SP_DEVINFO_DATA) == 28, "x86 records");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 6, "x86 detail");
#endif

}  // namespace

DeviceSetRecord* OpenDeviceSet() {
    const HDEVINFO info = SetupDiGetClassDevsW(&kInterfaceGuid, nullptr, nullptr, kPresentInterfaces);
    auto* record = new (std::nothrow) DeviceSetRecord();
    if (record == nullptr) {
        if (info != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(info);
        return nullptr;
    }
    record->info = info;
    record->interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    record->deviceInfo.cbSize = sizeof(SP_DEVINFO_DATA);
    return record;
}

void CloseDeviceSet(DeviceSetRecord* record) {
    if (record == nullptr) return;
    if (record->info != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(record->info);
    delete record;
}

EnumerationResult EnumerateInterface(DeviceSetRecord& record, std::int32_t index) {
    // A negative index becomes one past any real count, where SetupAPI finds nothing.
    const BOOL found = SetupDiEnumDeviceInterfaces(record.info, nullptr, &kInterfaceGuid,
                                                   static_cast<DWORD>(index), &record.interfaceData);
    const DWORD lastError = GetLastError();
    return {found != FALSE, lastError};
}

void SelectDeviceRecord(DeviceSetRecord& record, std::int32_t index) {
    SetupDiEnumDeviceInfo(record.info, static_cast<DWORD>(index), &record.deviceInfo);
}

std::size_t HardwareIdSize(DeviceSetRecord& record) {
    DWORD type = 0;
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyW(record.info, &record.deviceInfo, SPDRP_HARDWAREID, &type, nullptr, 0,
                                      &required);
    return required;
}

bool ReadHardwareId(DeviceSetRecord& record, void* buffer, std::size_t size) {
    if (buffer == nullptr || size > MAXDWORD) return false;
    DWORD type = 0;
    return SetupDiGetDeviceRegistryPropertyW(record.info, &record.deviceInfo, SPDRP_HARDWAREID, &type,
                                             static_cast<PBYTE>(buffer), static_cast<DWORD>(size),
                                             nullptr) != FALSE;
}

std::size_t InterfaceDetailSize(DeviceSetRecord& record) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(record.info, &record.interfaceData, nullptr, 0, &required, nullptr);
    return required;
}

bool ReadInterfaceDetail(DeviceSetRecord& record, void* buffer, std::size_t size, std::size_t* pathOffset) {
    // A buffer smaller than the record's fixed part cannot even take its cbSize.
    if (buffer == nullptr || pathOffset == nullptr || size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) ||
        size > MAXDWORD)
        return false;
    const DWORD fixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    std::memcpy(buffer, &fixedPart, sizeof fixedPart);  // cbSize; the buffer may be unaligned
    const BOOL read = SetupDiGetDeviceInterfaceDetailW(
        record.info, &record.interfaceData, static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer),
        static_cast<DWORD>(size), nullptr, nullptr);
    *pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    return read != FALSE;
}

}  // namespace HalvoInterface::platform::windows
