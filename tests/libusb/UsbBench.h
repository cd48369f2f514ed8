#ifndef HALVO_TESTS_LIBUSB_USBBENCH_H
#define HALVO_TESTS_LIBUSB_USBBENCH_H

#include "UsbEmulator.h"
#include "support/SimFixture.h"
#include "support/WatchingPlatform.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/LibusbPlatform.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace halvo_test {

using namespace std::chrono_literals;
using halvo_emu::DeviceShape;
using halvo_emu::EmulatedDevice;
using HalvoInterface::platform::LibusbPlatform;

inline DeviceShape PluggedAt(std::uint8_t bus, std::vector<std::uint8_t> ports) {
    DeviceShape shape;
    shape.bus = bus;
    shape.ports = std::move(ports);
    return shape;
}

// Emulated devices, then the libusb platform: a libusb context lists the devices present
// when it starts. The emulator is declared first so that it outlives the platform.
struct UsbBench {
    explicit UsbBench(const std::vector<DeviceShape>& shapes = {DeviceShape()},
                      std::chrono::milliseconds timeout = 200ms) {
        if (!halvo_emu::UsbEmulator::Available())
            throw std::runtime_error("run under umockdev's preload library (ctest does)");
        for (const DeviceShape& shape : shapes) devices.push_back(&emulator.Add(shape));
        platform = std::make_unique<LibusbPlatform>(timeout);
    }

    EmulatedDevice& dev(std::size_t i = 0) { return *devices.at(i); }

    halvo_emu::UsbEmulator emulator;
    std::vector<EmulatedDevice*> devices;
    std::unique_ptr<LibusbPlatform> platform;
};

// A device object on the given platform, seen through a WatchingPlatform (which handles it
// holds, whether its writes and reads pair up), connected to the device at `index`.
struct Connected {
    explicit Connected(HalvoInterface::platform::Platform& platform, std::int32_t index = 0)
        : watch(platform), device(watch) {
        connected = device.ConnectDevice(index, &status);
    }
    bool Reconnect(std::int32_t index = 0) { return connected = device.ConnectDevice(index, &status); }
    bool HoldsNothing() const {
        return watch.HeldDeviceHandles() == 0 && watch.HeldInterfaceHandles() == 0 &&
               !watch.ReleasedUnknown();
    }

    WatchingPlatform watch;
    HalvoDevice device;
    std::uint8_t status = 0xEE;
    bool connected = false;
};

// A recorded command as the 64 bytes it must be: the given head, then zeros.
inline std::vector<std::uint8_t> Packet64(const std::string& head) {
    std::vector<std::uint8_t> packet = Bytes(head);
    packet.resize(64, 0);
    return packet;
}

template <typename Call>
std::chrono::milliseconds TimeOf(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace halvo_test

#endif
