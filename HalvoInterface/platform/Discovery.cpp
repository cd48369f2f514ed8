#include "platform/Discovery.h"

#include <HalvoInterface/platform/DeviceList.h>

#include <cstring>
#include <memory>
#include <new>

namespace HalvoInterface::platform {
namespace {

// Bounds the listing whatever a platform reports.
constexpr std::int32_t kMaxListed = 256;

struct FreeBuffer {
    void operator()(void* p) const { ::operator delete(p); }
};
using Buffer = std::unique_ptr<void, FreeBuffer>;

// A platform may report any size; a size no memory can hold is the platform's to report
// and ours to answer with a clear "no memory", not an exception.
Buffer Allocate(std::size_t size) {
    Buffer buffer(::operator new(size, std::nothrow));
    if (buffer) std::memset(buffer.get(), 0, size);
    return buffer;
}

// The zero-terminated UTF-16 string at `offset`, ending at the terminator or at `size`.
std::u16string StringAt(const void* buffer, std::size_t size, std::size_t offset) {
    std::u16string text;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // Written so that no offset, however large, can wrap around and point inside the buffer.
    for (std::size_t at = offset; at <= size && size - at >= sizeof(char16_t); at += sizeof(char16_t)) {
        char16_t unit;
        std::memcpy(&unit, bytes + at, sizeof unit);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

TextRead ReadFirstHardwareId(Platform& platform, DeviceSet set) {
    const std::size_t size = platform.HardwareIdSize(set);
    Buffer buffer = Allocate(size);
    if (!buffer) return {ReadStatus::NoMemory, {}};
    if (size == 0 || !platform.ReadHardwareId(set, buffer.get(), size)) return {ReadStatus::Unreadable, {}};
    return {ReadStatus::Ok, StringAt(buffer.get(), size, 0)};
}

TextRead ReadDevicePath(Platform& platform, DeviceSet set) {
    const std::size_t size = platform.InterfaceDetailSize(set);
    Buffer buffer = Allocate(size);
    if (!buffer) return {ReadStatus::NoMemory, {}};
    std::size_t pathOffset = 0;
    if (size == 0 || !platform.ReadInterfaceDetail(set, buffer.get(), size, &pathOffset))
        return {ReadStatus::Unreadable, {}};
    return {ReadStatus::Ok, StringAt(buffer.get(), size, pathOffset)};
}

bool IsHalvoHardwareId(const std::u16string& hardwareId) {
    static constexpr char16_t kWanted[] = u"vid_04d8&pid_00df";
    std::u16string folded(hardwareId);
    for (char16_t& c : folded) c = FoldAscii(c);
    return folded.find(kWanted) != std::u16string::npos;
}

std::string ToAscii(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return out;
}

std::vector<DeviceListing> ListDevices(Platform& platform) {
    std::vector<DeviceListing> devices;
    DeviceSetGuard set(platform);
    for (std::int32_t index = 0; index < kMaxListed; ++index) {
        const EnumerationResult found = platform.EnumerateInterface(set.get(), index);
        if (!found.found || found.lastError == kErrorNoMoreItems) break;
        platform.SelectDeviceRecord(set.get(), index);
        const TextRead hardwareId = ReadFirstHardwareId(platform, set.get());
        const TextRead path = ReadDevicePath(platform, set.get());
        devices.push_back({index, ToAscii(hardwareId.text), ToAscii(path.text),
                           hardwareId.status == ReadStatus::Ok && IsHalvoHardwareId(hardwareId.text)});
    }
    return devices;
}

}  // namespace HalvoInterface::platform
