#ifndef HALVOINTERFACE_PLATFORM_DISCOVERY_H
#define HALVOINTERFACE_PLATFORM_DISCOVERY_H

#include <HalvoInterface/platform/Platform.h>

#include <string>

// The reading of what discovery reports about one device, shared by connecting and listing.
// Buffers are sized as the platform says and never read past that size.
namespace HalvoInterface::platform {

enum class ReadStatus { Ok, NoMemory, Unreadable };

struct TextRead {
    ReadStatus status;
    std::u16string text;
};

// The first of the selected device's hardware IDs.
TextRead ReadFirstHardwareId(Platform& platform, DeviceSet set);

// The selected interface's device path; empty when the detail could not be read.
TextRead ReadDevicePath(Platform& platform, DeviceSet set);

// True when the hardware ID names vendor 04D8 and product 00DF, in any letter case.
bool IsHalvoHardwareId(const std::u16string& hardwareId);

// For showing: ASCII kept, anything else as '?'.
std::string ToAscii(const std::u16string& text);

// Hands the device set back on every path out of a discovery.
class DeviceSetGuard {
public:
    explicit DeviceSetGuard(Platform& platform) : platform(platform), set(platform.CreateDeviceSet()) {}
    ~DeviceSetGuard() { platform.DestroyDeviceSet(set); }
    DeviceSetGuard(const DeviceSetGuard&) = delete;
    DeviceSetGuard& operator=(const DeviceSetGuard&) = delete;
    DeviceSet get() const { return set; }

private:
    Platform& platform;
    DeviceSet set;
};

}  // namespace HalvoInterface::platform

#endif
