/*
 * Walks the whole stack once against an emulated device: list, connect, read the temperatures,
 * disconnect. The device is added before the platform is built, since libusb lists what is present
 * at its start. Only the emulator's availability is asserted; the other results are printed for
 * reading by eye.
 */
#include "UsbEmulator.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/LibusbPlatform.h>
#include <HalvoInterface/platform/DeviceList.h>

#include <gtest/gtest.h>

using namespace HalvoInterface;

TEST(Smoke, ConnectsAndReads) {
    ASSERT_TRUE(halvo_emu::UsbEmulator::Available());
    halvo_emu::UsbEmulator emu;
    halvo_emu::DeviceSpec spec;
    spec.ports = {4, 2};
    auto& dev = emu.Add(spec);
    platform::LibusbPlatform p(std::chrono::milliseconds(200));
    for (auto& l : platform::ListDevices(p)) printf("%d %s %s %d\n", l.index, l.hardwareId.c_str(), l.path.c_str(), l.matches);
    HalvoDevice d(p);
    std::uint8_t status = 0xFF;
    bool ok = d.ConnectDevice(0, &status);
    printf("connect %d status %u err '%s'\n", ok, status, p.LastOpenError().c_str());
    printf("%s\n", d.GetDeviceConnect().c_str());
    std::int32_t a, b, c;
    ok = d.GetTemperature(&a, &b, &c);
    printf("temp %d %d %d %d\n", ok, a, b, c);
    printf("cmds %zu in %zu\n", dev.Commands().size(), dev.InTransfers());
    printf("disc %d\n", d.DisconnectDevice());
}
