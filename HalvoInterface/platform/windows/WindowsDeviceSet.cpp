// Discovery through SetupAPI: the present devices that expose the device's interface GUID,
// the record at the host's index, its first hardware ID and its device path.
#include "platform/windows/WindowsPlatformImpl.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace HalvoInterface::platform {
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

// The device set and the two records that the calls of one discovery fill and read.
struct DeviceSetRecord {
    HDEVINFO info;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    SP_DEVINFO_DATA deviceInfo;
};

DeviceSetRecord* RecordOf(DeviceSet set) { return static_cast<DeviceSetRecord*>(set); }

}  // namespace

DeviceSet WindowsPlatform::CreateDeviceSet() {
    // Not tested here: an invalid set makes the enumeration fail, which is the answer.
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

void WindowsPlatform::DestroyDeviceSet(DeviceSet set) {
    DeviceSetRecord* record = RecordOf(set);
    if (record == nullptr) return;
    if (record->info != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(record->info);
    delete record;
}

EnumerationResult WindowsPlatform::EnumerateInterface(DeviceSet set, std::int32_t index) {
    DeviceSetRecord* record = RecordOf(set);
    if (record == nullptr) return {false, ERROR_NOT_ENOUGH_MEMORY};
    // A negative index becomes one past any real count, where SetupAPI finds nothing.
    const BOOL found = SetupDiEnumDeviceInterfaces(record->info, nullptr, &kInterfaceGuid,
                                                   static_cast<DWORD>(index), &record->interfaceData);
    const DWORD lastError = GetLastError();
    return {found != FALSE, lastError};
}

void WindowsPlatform::SelectDeviceRecord(DeviceSet set, std::int32_t index) {
    DeviceSetRecord* record = RecordOf(set);
    if (record == nullptr) return;
    SetupDiEnumDeviceInfo(record->info, static_cast<DWORD>(index), &record->deviceInfo);
}

std::size_t WindowsPlatform::HardwareIdSize(DeviceSet set) {
    DeviceSetRecord* record = RecordOf(set);
    if (record == nullptr) return 0;
    DWORD type = 0;
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyW(record->info, &record->deviceInfo, SPDRP_HARDWAREID, &type,
                                      nullptr, 0, &required);
    return required;
}

bool WindowsPlatform::ReadHardwareId(DeviceSet set, void* buffer, std::size_t size) {
    DeviceSetRecord* record = RecordOf(set);
    if (record == nullptr || buffer == nullptr || size > MAXDWORD) return false;
    DWORD type = 0;
    return SetupDiGetDeviceRegistryPropertyW(record->info, &record->deviceInfo, SPDRP_HARDWAREID,
                                             &type, static_cast<PBYTE>(buffer),
                                             static_cast<DWORD>(size), nullptr) != FALSE;
}

std::size_t WindowsPlatform::InterfaceDetailSize(DeviceSet set) {
    DeviceSetRecord* record = RecordOf(set);
    if (record == nullptr) return 0;
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(record->info, &record->interfaceData, nullptr, 0, &required,
                                     nullptr);
    return required;
}

bool WindowsPlatform::ReadInterfaceDetail(DeviceSet set, void* buffer, std::size_t size,
                                          std::size_t* pathOffset) {
    DeviceSetRecord* record = RecordOf(set);
    // A buffer smaller than the record's fixed part cannot even take its cbSize.
    if (record == nullptr || buffer == nullptr || pathOffset == nullptr ||
        size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || size > MAXDWORD)
        return false;
    const DWORD fixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    std::memcpy(buffer, &fixedPart, sizeof fixedPart);  // cbSize; the buffer may be unaligned
    const BOOL read = SetupDiGetDeviceInterfaceDetailW(
        record->info, &record->interfaceData, static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer),
        static_cast<DWORD>(size), nullptr, nullptr);
    *pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    return read != FALSE;
}

}  // namespace HalvoInterface::platform
