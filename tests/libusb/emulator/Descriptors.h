#ifndef HALVO_USB_EMULATOR_DESCRIPTORS_H
#define HALVO_USB_EMULATOR_DESCRIPTORS_H

#include "UsbEmulator.h"

#include <cstdint>
#include <vector>

namespace halvo_emu {

// The sysfs "descriptors" attribute: the device descriptor, then the whole configuration.
// Ours: one vendor-class interface 0 with endpoints 0x01 out and 0x81 in, 64-byte packets.
std::vector<std::uint8_t> DeviceDescriptors(const DeviceShape& shape);

// A hub (root or external) with its one status endpoint, to give devices their port path.
std::vector<std::uint8_t> HubDescriptors(bool root);

}  // namespace halvo_emu

#endif
