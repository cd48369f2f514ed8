// The C interface's listing: what discovery sees of one interface, before anything opens.
#include "c/Boundary.h"

#include <HalvoInterface/platform/DeviceList.h>

#include <string>

using HalvoInterface::c::CopyText;
using HalvoInterface::platform::DeviceListing;
using HalvoInterface::platform::ListDevices;

namespace {

// A field of the listing at `index`; "" when there is none, or the listing could not be made.
template <typename Field>
std::size_t ListedText(halvo_device* handle, std::int32_t index, Field field, char* buffer,
                       std::size_t size) {
    std::string text;
    try {
        if (handle != nullptr)
            for (const DeviceListing& listing : ListDevices(handle->opens))
                if (listing.index == index) text = field(listing);
    } catch (...) {
        text.clear();
    }
    return CopyText(text, buffer, size);
}

}  // namespace

size_t HALVO_CALL halvo_get_listed_hardware_id(halvo_device* device, int32_t index, char* buffer,
                                               size_t size) {
    return ListedText(
        device, index, [](const DeviceListing& l) { return l.hardwareId; }, buffer, size);
}

size_t HALVO_CALL halvo_get_listed_path(halvo_device* device, int32_t index, char* buffer, size_t size) {
    return ListedText(
        device, index, [](const DeviceListing& l) { return l.path; }, buffer, size);
}
