#ifndef HALVOINTERFACE_PLATFORM_LIBUSB_LIBUSBDEVICESET_H
#define HALVOINTERFACE_PLATFORM_LIBUSB_LIBUSBDEVICESET_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct libusb_context;
struct libusb_device;

// Discovery on libusb: which of our devices are present, in which order, and how each
// one is named to the rest of the library.
namespace HalvoInterface::platform::libusb {

inline constexpr std::uint16_t kVendorId = 0x04D8;
inline constexpr std::uint16_t kProductId = 0x00DF;

// One present device, kept referenced while the set lives.
struct PresentDevice {
    libusb_device* device;
    std::uint8_t bus;
    std::array<std::uint8_t, 8> ports;  // port path from the root hub
    std::size_t portCount;
    std::uint16_t bcdDevice;
    std::u16string path;  // "usb:1-4.2"
};

// A snapshot of the present 04D8:00DF devices, ordered by bus number, then port path, so
// that an index names the same device as long as nothing is plugged or unplugged.
class DeviceSnapshot {
public:
    explicit DeviceSnapshot(libusb_context* context);  // a null context lists nothing
    ~DeviceSnapshot();
    DeviceSnapshot(const DeviceSnapshot&) = delete;
    DeviceSnapshot& operator=(const DeviceSnapshot&) = delete;

    // Null when the index names no device (negative or past the end).
    const PresentDevice* At(std::int32_t index) const;
    // Null when no present device has that path.
    const PresentDevice* WithPath(const std::u16string& path) const;

private:
    std::vector<PresentDevice> devices;
};

// What the device-set calls of the platform operate on: the snapshot and the selections.
struct DeviceSetState {
    explicit DeviceSetState(libusb_context* context) : devices(context) {}
    DeviceSnapshot devices;
    const PresentDevice* selectedInterface = nullptr;
    const PresentDevice* selectedRecord = nullptr;
};

// The hardware IDs as a UTF-16 multi-string: "USB\VID_04D8&PID_00DF&REV_0100", two NULs.
std::u16string HardwareIds(const PresentDevice& device);

// The interface detail: a 4-byte size of the record's fixed part, then the UTF-16 path.
inline constexpr std::size_t kDetailPathOffset = 4;
std::size_t DetailSize(const PresentDevice& device);
bool WriteDetail(const PresentDevice& device, void* buffer, std::size_t size);

}  // namespace HalvoInterface::platform::libusb

#endif
