// Discovery on libusb: which of our devices are present, in which order, and how each one
// is named to the rest of the library.
#include "platform/libusb/LibusbInternal.h"

#include <libusb.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace HalvoInterface::platform::libusb {
namespace {

void AppendDecimal(std::u16string& text, unsigned value) {
    char digits[4];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < sizeof digits);
    while (n > 0) text.push_back(static_cast<char16_t>(digits[--n]));
}

std::u16string PathOf(const PresentDevice& device) {
    std::u16string path = u"usb:";
    AppendDecimal(path, device.bus);
    path.push_back(u'-');
    for (std::size_t i = 0; i < device.portCount; ++i) {
        if (i > 0) path.push_back(u'.');
        AppendDecimal(path, device.ports[i]);
    }
    return path;
}

bool Before(const PresentDevice& a, const PresentDevice& b) {
    if (a.bus != b.bus) return a.bus < b.bus;
    return std::lexicographical_compare(
        a.ports.begin(), a.ports.begin() + static_cast<std::ptrdiff_t>(a.portCount), b.ports.begin(),
        b.ports.begin() + static_cast<std::ptrdiff_t>(b.portCount));
}

std::u16string HardwareIds(const PresentDevice& device) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string ids = u"USB\\VID_04D8&PID_00DF&REV_";
    for (int shift = 12; shift >= 0; shift -= 4) ids.push_back(kHex[(device.bcdDevice >> shift) & 0xF]);
    ids.push_back(u'\0');
    ids.push_back(u'\0');
    return ids;
}

}  // namespace

DeviceSnapshot::DeviceSnapshot(libusb_context* context) {
    if (context == nullptr) return;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
        if (descriptor.idVendor != kVendorId || descriptor.idProduct != kProductId) continue;
        PresentDevice present{list[i], libusb_get_bus_number(list[i]), {}, 0, descriptor.bcdDevice, {}};
        const int ports =
            libusb_get_port_numbers(list[i], present.ports.data(), static_cast<int>(present.ports.size()));
        present.portCount = ports > 0 ? static_cast<std::size_t>(ports) : 0;
        present.path = PathOf(present);
        devices.push_back(present);
        libusb_ref_device(list[i]);
    }
    if (list != nullptr) libusb_free_device_list(list, 1);
    std::sort(devices.begin(), devices.end(), Before);
}

DeviceSnapshot::~DeviceSnapshot() {
    for (const PresentDevice& present : devices) libusb_unref_device(present.device);
}

const PresentDevice* DeviceSnapshot::At(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
    return &devices[static_cast<std::size_t>(index)];
}

const PresentDevice* DeviceSnapshot::WithPath(const std::u16string& path) const {
    for (const PresentDevice& present : devices)
        if (present.path == path) return &present;
    return nullptr;
}

bool DeviceSnapshot::MayBeStale() const {
    if (devices.empty()) return true;
    for (const PresentDevice& present : devices) {
        char node[32];
        if (std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", static_cast<unsigned>(present.bus),
                          static_cast<unsigned>(libusb_get_device_address(present.device))) <= 0)
            continue;
        if (access(node, F_OK) != 0) return true;
    }
    return false;
}

std::size_t HardwareIdSize(const PresentDevice& device) {
    return HardwareIds(device).size() * sizeof(char16_t);
}

bool WriteHardwareIds(const PresentDevice& device, void* buffer, std::size_t size) {
    const std::u16string ids = HardwareIds(device);
    if (buffer == nullptr || size < ids.size() * sizeof(char16_t)) return false;
    std::memcpy(buffer, ids.data(), ids.size() * sizeof(char16_t));
    return true;
}

std::size_t DetailSize(const PresentDevice& device) {
    return kDetailPathOffset + (device.path.size() + 1) * sizeof(char16_t);
}

bool WriteDetail(const PresentDevice& device, void* buffer, std::size_t size) {
    if (buffer == nullptr || size < DetailSize(device)) return false;
    auto* bytes = static_cast<unsigned char*>(buffer);
    const std::uint32_t fixedPart = kDetailPathOffset + sizeof(char16_t);
    std::memcpy(bytes, &fixedPart, sizeof fixedPart);
    std::memcpy(bytes + kDetailPathOffset, device.path.c_str(), (device.path.size() + 1) * sizeof(char16_t));
    return true;
}

}  // namespace HalvoInterface::platform::libusb
