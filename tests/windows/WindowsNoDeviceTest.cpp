// The Windows backend with Wine's own system DLLs and no device: SetupAPI finds nothing, and
// nothing may reach winusb.dll, whose Wine version ends the process at its first transfer.
#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/DeviceList.h>
#include <HalvoInterface/platform/WindowsPlatform.h>

#include <gtest/gtest.h>

namespace {

using HalvoInterface::HalvoDevice;
using HalvoInterface::platform::WindowsPlatform;

TEST(WindowsWithoutDevice, ConnectGives2AtEveryIndex) {
    HalvoDevice device;  // the native platform: the Windows backend
    for (std::int32_t index : {0, 1, -1}) {
        std::uint8_t status = 0xEE;
        EXPECT_FALSE(device.ConnectDevice(index, &status)) << index;
        EXPECT_EQ(status, 2) << index;
    }
    EXPECT_EQ(device.GetDeviceName(), "No");
}

TEST(WindowsWithoutDevice, ListsNothing) {
    WindowsPlatform platform;
    EXPECT_TRUE(HalvoInterface::platform::ListDevices(platform).empty());
}

TEST(WindowsWithoutDevice, CommandsAndDisconnectOnANewObjectFailWithoutWinUsb) {
    HalvoDevice device;
    std::int32_t t1 = 7, t2 = 7, t3 = 7;
    bool input = false;
    EXPECT_FALSE(device.GetTemperature(&t1, &t2, &t3));
    EXPECT_FALSE(device.GetExternalInput(&input));
    EXPECT_FALSE(device.DeviceON());
    EXPECT_FALSE(device.DisconnectDevice());
    EXPECT_EQ(t1, 7);
}

}  // namespace
