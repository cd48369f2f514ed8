/*
 * Finds the endpoints that transfers will use and works out the shortest time a read may be given.
 * FindPipes walks the active configuration, looks at interface number 0 in its first alternate
 * setting, and needs both addresses present with a bulk or interrupt type. It fills in the Pipes
 * only then, so a false return leaves the caller's struct as it was.
 */
#include "platform/libusb/LibusbTransfers.h"

#include <libusb.h>

#include <algorithm>

namespace HalvoInterface::platform::libusb {
namespace {

// A read must last at least one polling interval of the IN endpoint, or a reply waiting in
// the device would not be asked for in time.
unsigned ShortestReadMs(const libusb_endpoint_descriptor& in, int speed) {
    unsigned interval = 0;
    if ((in.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
        if (speed >= LIBUSB_SPEED_HIGH) {
            // From high speed up, bInterval is an exponent: 4 means 2^3 = 8 units, or 1 ms. The
            // bounds keep the shift between 0 and 15, even for a bInterval of 0.
            const unsigned exponent = std::min<unsigned>(std::max<unsigned>(in.bInterval, 1) - 1, 15);
            // Adding 7 rounds up to whole milliseconds, so a single unit gives 1 and not 0.
            interval = ((1u << exponent) + 7) / 8;  // 125 us units
        } else {
            interval = in.bInterval;
        }
    }
    // An interval of 10 gives 12 ms and 255 is cut to 50; a bulk endpoint, with interval 0, gets
    // 2.
    return std::clamp(interval + 2, 2u, 50u);
}

bool UsableType(std::uint8_t type) {
    return type == LIBUSB_TRANSFER_TYPE_INTERRUPT || type == LIBUSB_TRANSFER_TYPE_BULK;
}

}  // namespace

bool FindPipes(libusb_device_handle* handle, Pipes& pipes) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != LIBUSB_SUCCESS) return false;

    const libusb_endpoint_descriptor* out = nullptr;
    const libusb_endpoint_descriptor* in = nullptr;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& iface = config->interface[i];
        // The count is tested first because altsetting[0] exists only when it is at least 1.
        if (iface.num_altsetting < 1 || iface.altsetting[0].bInterfaceNumber != 0) continue;
        const libusb_interface_descriptor& setting = iface.altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if (endpoint.bEndpointAddress == kEndpointOut) out = &endpoint;
            if (endpoint.bEndpointAddress == kEndpointIn) in = &endpoint;
        }
    }

    bool found = false;
    if (out != nullptr && in != nullptr) {
        const auto outType = static_cast<std::uint8_t>(out->bmAttributes & LIBUSB_TRANSFER_TYPE_MASK);
        const auto inType = static_cast<std::uint8_t>(in->bmAttributes & LIBUSB_TRANSFER_TYPE_MASK);
        if (UsableType(outType) && UsableType(inType)) {
            pipes.handle = handle;
            pipes.outType = outType;
            pipes.inType = inType;
            pipes.shortestReadMs = ShortestReadMs(*in, libusb_get_device_speed(libusb_get_device(handle)));
            found = true;
        }
    }
    // out and in point into this descriptor, so it is freed only after their last use, on the one
    // path that both results share.
    libusb_free_config_descriptor(config);
    return found;
}

}  // namespace HalvoInterface::platform::libusb
