// Connecting through the real SetupAPI, kernel32 and (standing in for the driver) the
// stand-in winusb.dll under Wine: every status the system can produce here, and the exact
// WinUSB calls a connection makes.
#include "support/StandInBench.h"

#include <HalvoInterface/platform/DeviceList.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace halvo_test;

namespace {

using HalvoInterface::platform::ListDevices;
using HalvoInterface::platform::SimDeviceConfig;
using HalvoInterface::platform::SimPlatform;

// Every command once, and what each gave: the same on any transport to the same firmware.
std::vector<std::string> EveryCommand(HalvoDevice& device) {
    std::vector<std::string> out = {device.GetDeviceConnect(), device.GetDeviceID(),
                                    device.GetDeviceBooting(), device.GetDeviceTime()};
    auto add = [&out](const char* what, bool ok, const std::string& values = "") {
        out.push_back(std::string(what) + (ok ? " ok " : " failed ") + values);
    };
    std::uint8_t protect = 0xEE;
    std::int32_t value = 0, t1 = 0, t2 = 0, t3 = 0;
    bool set = false, input = false;
    add("DeviceOFF", device.DeviceOFF());
    add("DeviceON", device.DeviceON());
    add("EnableProtect", device.EnableProtect());
    add("DisableProtect", device.DisableProtect());
    add("SetMainValue", device.SetMainValue(-123456, true, &protect), std::to_string(protect));
    add("GetWriteValue", device.GetWriteValue(&value, &set, &protect),
        std::to_string(value) + " " + std::to_string(set) + " " + std::to_string(protect));
    add("GetTemperature", device.GetTemperature(&t1, &t2, &t3),
        std::to_string(t1) + " " + std::to_string(t2) + " " + std::to_string(t3));
    add("GetExternalInput", device.GetExternalInput(&input), std::to_string(input));
    add("DeviceRestart", device.DeviceRestart());
    add("afterwards", device.GetDeviceName() == "No" && !device.DeviceON());
    return out;
}

class WindowsConnect : public StandInBench {};

TEST_F(WindowsConnect, FullConnectionRunsEveryCommandAsTheSimulatedDeviceDoes) {
    std::uint8_t status = 0xEE;
    ASSERT_TRUE(Connect(&status));
    EXPECT_EQ(status, 0);
    const std::vector<std::string> windows = EveryCommand(device);

    SimPlatform sim{SimDeviceConfig()};
    HalvoDevice reference(sim);
    ASSERT_TRUE(reference.ConnectDevice(0, &status));
    EXPECT_EQ(windows, EveryCommand(reference));
    EXPECT_EQ(HalvoStandInLiveInterfaces(), 0);  // the restart ended with a disconnect
}

TEST_F(WindowsConnect, ConnectionMakesExactlyTheseWinUsbCalls) {
    ASSERT_TRUE(Connect());
    const std::vector<HalvoStandInCall> calls = StandInCalls();
    ASSERT_EQ(StandInFunctions(),
              (std::vector<int>{kStandInInitialize, kStandInSetPipePolicy, kStandInSetPipePolicy,
                                kStandInWritePipe, kStandInReadPipe, kStandInWritePipe, kStandInReadPipe}));
    // WinUSB starts on the handle that CreateFileW gave.
    EXPECT_NE(calls[0].handle, nullptr);
    EXPECT_NE(calls[0].handle,
              reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));  // INVALID_HANDLE_VALUE
    void* iface = calls[1].handle;
    // A bounded time-out (the platform's, in ms) on both pipes, before any transfer.
    for (int i : {1, 2}) {
        EXPECT_EQ(calls[i].handle, iface);
        EXPECT_EQ(calls[i].policy, 0x03u);  // PIPE_TRANSFER_TIMEOUT
        EXPECT_EQ(calls[i].length, 4u);
        EXPECT_EQ(calls[i].value, 50u);
    }
    EXPECT_EQ(calls[1].pipe, 0x01);
    EXPECT_EQ(calls[2].pipe, 0x81);
    // Commands 0x20 and 0x24: 64 bytes out on 0x01, synchronously, and 64 bytes asked on 0x81
    // by a read posted (overlapped) before the write, recorded when it completed.
    const unsigned char codes[] = {0x20, 0x21, 0x24, 0x25};
    for (int i = 3; i < 7; ++i) {
        const bool write = calls[i].function == kStandInWritePipe;
        EXPECT_EQ(calls[i].handle, iface);
        EXPECT_EQ(calls[i].pipe, write ? 0x01 : 0x81);
        EXPECT_EQ(calls[i].length, 64u);
        EXPECT_EQ(calls[i].overlapped, write ? 0 : 1);
        EXPECT_EQ(calls[i].code, codes[i - 3]);
        EXPECT_EQ(calls[i].ok, 1);
    }
}

TEST_F(WindowsConnect, DefaultObjectUsesTheWindowsBackendWithTheDefaultTimeout) {
    HalvoDevice native;
    std::uint8_t status = 0xEE;
    ASSERT_TRUE(native.ConnectDevice(0, &status));
    EXPECT_EQ(status, 0);
    const std::vector<HalvoStandInCall> calls = StandInCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].value, 1000u);
    EXPECT_EQ(calls[2].value, 1000u);
    EXPECT_TRUE(native.DisconnectDevice());
}

TEST_F(WindowsConnect, DiscoveryListsTheDeviceWithItsPath) {
    const auto listed = ListDevices(platform);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].index, 0);
    EXPECT_EQ(listed[0].hardwareId, "USB\\VID_04D8&PID_00DF&REV_0100");
    EXPECT_EQ(listed[0].path, "\\\\?\\root#halvo#0000#{a7814b47-27c1-11dd-bd0b-0800200c9a66}");
    EXPECT_TRUE(listed[0].matches);
    EXPECT_TRUE(StandInCalls().empty());  // listing opens nothing
}

TEST_F(WindowsConnect, NegativeOrMissingIndexFindsNoInterface) {
    for (std::int32_t index : {-1, 1, 1000}) {
        std::uint8_t status = 0xEE;
        EXPECT_FALSE(device.ConnectDevice(index, &status)) << index;
        EXPECT_EQ(status, 2) << index;
    }
    EXPECT_TRUE(StandInCalls().empty());
}

TEST_F(WindowsConnect, PathThatDoesNotOpenGives8OnANewObjectWithoutTouchingWinUsb) {
    fake.MakeUnopenable();
    std::uint8_t status = 0xEE;
    EXPECT_FALSE(Connect(&status));
    EXPECT_EQ(status, 8);
    EXPECT_EQ(device.GetDeviceName(), "No");
    EXPECT_TRUE(StandInCalls().empty());
    EXPECT_FALSE(device.DisconnectDevice());  // nothing is held
}

TEST_F(WindowsConnect, PathThatNoLongerOpensGives7WhileTheHeldConnectionAnswers) {
    ASSERT_TRUE(Connect());
    fake.MakeUnopenable();
    std::uint8_t status = 0xEE;
    EXPECT_TRUE(Connect(&status));
    EXPECT_EQ(status, 7);
    EXPECT_NE(device.GetDeviceName(), "No");
    EXPECT_TRUE(device.DeviceON());
    EXPECT_TRUE(device.DisconnectDevice());  // closes the handle of the first open, frees its interface
    EXPECT_EQ(HalvoStandInLiveInterfaces(), 0);
}

TEST_F(WindowsConnect, ConnectingAgainWhileConnectedReleasesTheEarlierInterface) {
    ASSERT_TRUE(Connect());
    std::uint8_t status = 0xEE;
    EXPECT_TRUE(Connect(&status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(HalvoStandInLiveInterfaces(), 1);
    EXPECT_TRUE(device.DisconnectDevice());
    EXPECT_EQ(HalvoStandInLiveInterfaces(), 0);
}

// WinUSB's answer counts as started only when it is exactly 1; a handle that came with
// another answer is released at once. A fault inside the start fails it the same way.
TEST_F(WindowsConnect, StartOtherThanOneLeavesTheDeviceOpenWithoutInterface) {
    struct Case {
        int answer;
        int fault;
    };
    for (const Case c : {Case{0, 0}, Case{2, 0}, Case{1, 1}}) {
        SCOPED_TRACE("answer " + std::to_string(c.answer) + ", fault " + std::to_string(c.fault));
        setup.initResult = c.answer;
        setup.faultInInit = c.fault;
        Configure();
        std::uint8_t status = 0xEE;
        EXPECT_FALSE(Connect(&status));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(HalvoStandInLiveInterfaces(), 0);
        EXPECT_FALSE(device.DeviceON());         // no interface: nothing is sent
        EXPECT_TRUE(device.DisconnectDevice());  // the device handle is closed
        EXPECT_FALSE(device.DisconnectDevice());
    }
    for (const HalvoStandInCall& call : StandInCalls())
        EXPECT_TRUE(call.function == kStandInInitialize || call.function == kStandInFree) << call.function;
}

TEST_F(WindowsConnect, DisconnectReleasesOnceAndCommandsThenFail) {
    ASSERT_TRUE(Connect());
    const std::size_t before = StandInCalls().size();
    EXPECT_TRUE(device.DisconnectDevice());
    EXPECT_EQ(StandInFunctions(before), std::vector<int>{kStandInFree});
    EXPECT_EQ(HalvoStandInLiveInterfaces(), 0);
    EXPECT_EQ(device.GetDeviceConnect(), "No");
    EXPECT_FALSE(device.DeviceON());
    EXPECT_FALSE(device.DisconnectDevice());
    EXPECT_EQ(StandInCalls().size(), before + 1);  // nothing after the one release
}

// Nothing of ours present: no device at all, or another product under the same interface
// class. Neither is opened.
TEST(WindowsNotOurDevice, GivesItsStatusWithoutOpening) {
    struct Case {
        const wchar_t* hardwareId;  // null: nothing registered
        std::uint8_t status;
    };
    for (const Case& c : {Case{nullptr, 2}, Case{L"USB\\VID_04D8&PID_00E0&REV_0100", 8}}) {
        std::unique_ptr<FakeDevice> fake;
        if (c.hardwareId != nullptr) {
            fake.reset(new FakeDevice(c.hardwareId));
            ASSERT_TRUE(fake->Registered()) << fake->Error();
            ASSERT_TRUE(fake->MakeOpenable());
        }
        HalvoStandInSetup setup = HealthySetup();
        HalvoStandInReset(&setup);
        WindowsPlatform platform;
        HalvoDevice device(platform);
        std::uint8_t status = 0xEE;
        EXPECT_FALSE(device.ConnectDevice(0, &status));
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(StandInCalls().empty());
    }
}

}  // namespace
