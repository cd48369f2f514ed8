#ifndef HALVOINTERFACE_PLATFORM_DEVICELIST_H
#define HALVOINTERFACE_PLATFORM_DEVICELIST_H

#include <HalvoInterface/Export.h>
#include <HalvoInterface/platform/Platform.h>

#include <cstdint>
#include <string>
#include <vector>

namespace HalvoInterface {
namespace platform {

// A present device interface, as discovery sees it before anything is opened.
struct DeviceListing {
    std::int32_t index;      // the index that ConnectDevice takes
    std::string hardwareId;  // first hardware ID; characters outside ASCII shown as '?'
    std::string path;        // device path, the same way
    bool matches;            // the hardware ID names vendor 04D8, product 00DF
};

// Every present interface of the device class, in enumeration order. Opens nothing.
HALVO_API std::vector<DeviceListing> ListDevices(Platform& platform);

}  // namespace platform
}  // namespace HalvoInterface

#endif
