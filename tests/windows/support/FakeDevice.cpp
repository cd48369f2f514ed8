/*
 * Registers a made-up device through SetupAPI and the registry, then lets its path be opened on
 * demand. The constructor first removes any leftover, creates the device and its interface, and
 * finally marks the interface as linked; the first step that fails leaves its name in `error`,
 * which is what Registered() tests. Opening is separate: MakeOpenable creates an object-manager
 * link, and the path resolves through it only while its handle is held. The destructor drops the
 * link and then the registration.
 */
#include "FakeDevice.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <setupapi.h>
#include <winternl.h>

#include <vector>

extern "C" NTSTATUS NTAPI NtCreateSymbolicLinkObject(PHANDLE link, ACCESS_MASK access,
                                                     POBJECT_ATTRIBUTES attributes, PUNICODE_STRING target);

namespace halvo_test {
namespace {

// The same GUID as kGuidText, which the registry key and the device path are built from. Change
// both together, or the registration and the path no longer match.
const GUID kInterfaceGuid = {0xA7814B47, 0x27C1, 0x11DD, {0xBD, 0x0B, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
const wchar_t kInstance[] = L"ROOT\\HALVO\\0000";
const wchar_t kGuidText[] = L"{a7814b47-27c1-11dd-bd0b-0800200c9a66}";
const ACCESS_MASK kSymbolicLinkAllAccess = 0xF0001;

// Where Wine keeps whether an interface is present ("Linked").
std::wstring InterfaceKey() {
    // The key name is the device path with its backslashes written as "#", so "\\?\" turns into
    // "##?#". The different letter case is harmless, as registry key names ignore case.
    return std::wstring(L"System\\CurrentControlSet\\Control\\DeviceClasses\\") + kGuidText +
           L"\\##?#ROOT#HALVO#0000#" + kGuidText;
}

// A set that holds the fake device, if it exists.
struct Instance {
    HDEVINFO set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device{};
    bool found = false;

    Instance() {
        set = SetupDiCreateDeviceInfoListExW(&kInterfaceGuid, nullptr, nullptr, nullptr);
        // SetupAPI checks cbSize to know the structure's version and refuses the call if it isn't
        // set first.
        device.cbSize = sizeof device;
        found = set != INVALID_HANDLE_VALUE && SetupDiOpenDeviceInfoW(set, kInstance, nullptr, 0, &device);
    }
    ~Instance() {
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    }
};

// A device left behind by an earlier run would be reused with its old values.
void Remove() {
    // Neither result is checked: on a first run there is nothing to remove, and that is fine.
    Instance old;
    if (old.found) SetupDiRemoveDevice(old.set, &old.device);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, InterfaceKey().c_str());
}

}  // namespace

std::wstring FakeDevice::Path() { return std::wstring(L"\\\\?\\root#halvo#0000#") + kGuidText; }

FakeDevice::FakeDevice(const std::wstring& hardwareId) {
    Remove();
    HDEVINFO set = SetupDiCreateDeviceInfoListExW(&kInterfaceGuid, nullptr, nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        error = "SetupDiCreateDeviceInfoListExW";
        return;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    // The hardware ID property is a REG_MULTI_SZ: one null ends the string, a second ends the
    // list, and the size in bytes counts both. An ID of 30 characters gives 32 wide characters, 64
    // bytes.
    std::vector<wchar_t> ids(hardwareId.begin(), hardwareId.end());
    ids.push_back(0);
    ids.push_back(0);
    // Each step needs the one before it, so the chain stops at the first failure, and the set is
    // destroyed below whichever way it ended.
    if (!SetupDiCreateDeviceInfoW(set, kInstance, &kInterfaceGuid, nullptr, nullptr, 0, &device))
        error = "SetupDiCreateDeviceInfoW";
    else if (!SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID,
                                                reinterpret_cast<const BYTE*>(ids.data()),
                                                static_cast<DWORD>(ids.size() * sizeof(wchar_t))))
        error = "SetupDiSetDeviceRegistryPropertyW";
    else if (!SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr))
        error = "SetupDiRegisterDeviceInfo";
    else if (!SetupDiCreateDeviceInterfaceW(set, &device, &kInterfaceGuid, nullptr, 0, &iface))
        error = "SetupDiCreateDeviceInterfaceW";
    SetupDiDestroyDeviceInfoList(set);
    if (!error.empty()) return;

    HKEY control = nullptr;
    const std::wstring key = InterfaceKey() + L"\\#\\Control";
    const DWORD linked = 1;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &control,
                        nullptr) != ERROR_SUCCESS) {
        error = "RegCreateKeyExW";
        return;
    }
    if (RegSetValueExW(control, L"Linked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&linked),
                       sizeof linked) != ERROR_SUCCESS)
        error = "RegSetValueExW";
    RegCloseKey(control);
}

FakeDevice::~FakeDevice() {
    MakeUnopenable();
    Remove();
}

// Calling this again while the link is held does nothing and returns true. After a failure `link`
// is still null, so it can be tried again.
bool FakeDevice::MakeOpenable() {
    if (link != nullptr) return true;
    // The object-manager form of the path: "\\?\" becomes "\??\".
    std::wstring name = L"\\??\\" + Path().substr(4);
    UNICODE_STRING linkName;
    RtlInitUnicodeString(&linkName, name.c_str());
    UNICODE_STRING target;
    RtlInitUnicodeString(&target, L"\\Device\\Null");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &linkName, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE handle = nullptr;
    // The link is created without OBJ_PERMANENT, so it lives only as long as a handle to it is
    // open. That is why the handle is kept rather than closed here.
    if (NtCreateSymbolicLinkObject(&handle, kSymbolicLinkAllAccess, &attributes, &target) != 0) return false;
    link = handle;
    return true;
}

void FakeDevice::MakeUnopenable() {
    if (link == nullptr) return;
    CloseHandle(static_cast<HANDLE>(link));
    link = nullptr;
}

}  // namespace halvo_test
