/*
 * Walks a platform's device set from index 0 and turns each interface found into a listing entry
 * with its index, printable texts and a match flag, while the guard hands the set back on the way
 * out.
 */
#include "platform/Discovery.h"

#include <HalvoInterface/platform/DeviceList.h>

namespace HalvoInterface::platform {

namespace {
// Bounds the listing whatever a platform reports.
constexpr std::int32_t kMaxListed = 256;
}

std::vector<DeviceListing> ListDevices(Platform& platform) {
    std::vector<DeviceListing> devices;
    DeviceSetGuard set(platform);
    for (std::int32_t index = 0; index < kMaxListed; ++index) {
        const EnumerationResult found = platform.EnumerateInterface(set.get(), index);
        // Either sign ends the walk: nothing found at this index, or the no-more-items code even
        // beside a found result.
        if (!found.found || found.lastError == kErrorNoMoreItems) break;
        // The reads below take the set but no index, so the record has to be selected before them.
        platform.SelectDeviceRecord(set.get(), index);
        const TextRead hardwareId = ReadFirstHardwareId(platform, set.get());
        const TextRead path = ReadDevicePath(platform, set.get());
        // A failed read leaves its text empty and the device is still listed, but without an Ok
        // hardware ID it can't be flagged as a match.
        devices.push_back({index, ToAscii(hardwareId.text), ToAscii(path.text),
                           hardwareId.status == ReadStatus::Ok && IsHalvoHardwareId(hardwareId.text)});
    }
    return devices;
}

}  // namespace HalvoInterface::platform
