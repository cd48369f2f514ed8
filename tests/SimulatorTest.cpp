// The simulated device itself: it must behave like the real firmware, or hosts' own tests
// against it would prove nothing.
#include "support/SimFixture.h"

#include <HalvoInterface/platform/DeviceList.h>

#include <gtest/gtest.h>

using namespace halvo_test;
using HalvoInterface::platform::SimScriptedReply;

namespace {

// Sends commands through a HalvoDevice to a simulated device and checks what that device stores,
// answers, counts and lists. Most tests connect a SimBench first, then look at the replies or ask
// the simulated device directly through dev(). Connecting sends two commands of its own, which
// tests that count commands must include.
TEST(Simulator, MainValueIsStoredOnlyWhenWritten) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    // Starting values that differ from the expected ones, so a call that leaves its outputs
    // untouched is caught.
    std::int32_t value = 7;
    bool set = true;
    std::uint8_t protect = 9;
    ASSERT_TRUE(bench.device.GetWriteValue(&value, &set, &protect));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(set);
    EXPECT_EQ(protect, 0);

    // With false the command succeeds but stores nothing, so the read that follows still finds 0
    // and not set.
    ASSERT_TRUE(bench.device.SetMainValue(-2, false, &protect));
    ASSERT_TRUE(bench.device.GetWriteValue(&value, &set, &protect));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(set);

    ASSERT_TRUE(bench.device.SetMainValue(-2, true, &protect));
    ASSERT_TRUE(bench.device.GetWriteValue(&value, &set, &protect));
    EXPECT_EQ(value, -2);
    EXPECT_TRUE(set);
}

TEST(Simulator, ProtectionStateFollowsTheCommandAndShowsInReplies) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    ASSERT_TRUE(bench.device.EnableProtect());
    std::uint8_t protect = 0;
    // The protection state is read from this command's reply; passing false leaves the stored
    // value alone.
    ASSERT_TRUE(bench.device.SetMainValue(1, false, &protect));
    EXPECT_EQ(protect, 1);
    ASSERT_TRUE(bench.device.DisableProtect());
    ASSERT_TRUE(bench.device.SetMainValue(1, false, &protect));
    EXPECT_EQ(protect, 0);
}

TEST(Simulator, PowerCommandsAreRemembered) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    // The device is on from the start, before any power command.
    EXPECT_EQ(bench.dev().Power(), 1);
    ASSERT_TRUE(bench.device.DeviceOFF());
    EXPECT_EQ(bench.dev().Power(), 0);
    ASSERT_TRUE(bench.device.DeviceON());
    EXPECT_EQ(bench.dev().Power(), 1);
}

TEST(Simulator, RecordingIsBoundedAndOffByDefault) {
    SimPlatform sim;
    sim.AddDevice();
    HalvoDevice device(sim);
    std::uint8_t status = 0;
    ASSERT_TRUE(device.ConnectDevice(0, &status));
    EXPECT_TRUE(sim.Device(0).RecordedCommands().empty());
    sim.Device(0).RecordCommands(3);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(device.DeviceON());
    EXPECT_EQ(sim.Device(0).RecordedCommands().size(), 3u);
    // Two commands from connecting plus five here make seven. The limit of 3 bounds the recording,
    // not this count.
    EXPECT_EQ(sim.Device(0).CommandsReceived(), 7u);
}

TEST(Simulator, UnplugsAfterAnsweringTheConfiguredNumberOfCommands) {
    SimDeviceConfig config;
    config.faults.unplugAfter = 3;  // the connection's two, then one more
    SimBench bench(config);
    ASSERT_TRUE(bench.Connect());
    EXPECT_TRUE(bench.device.DeviceON());
    // The third command is still answered; the device goes away after it, so the next one fails.
    // Disconnecting must succeed all the same.
    EXPECT_FALSE(bench.dev().Present());
    EXPECT_FALSE(bench.device.DeviceON());
    EXPECT_TRUE(bench.device.DisconnectDevice());
}

TEST(Simulator, ReplayAnswersEachCodeWithItsRecordingsInOrder) {
    SimDeviceConfig config;
    config.replayActive = true;
    // Connecting uses 0x20 and 0x24, so both need a recording. Bytes 02 0A become the version 2.10
    // below.
    config.replay[0x20] = {{SimScriptedReply::Bytes, Bytes("21 94 02 0A 07 09 C8")}};
    config.replay[0x24] = {{SimScriptedReply::Bytes, Bytes("25 01")}};
    config.replay[0xD6] = {{SimScriptedReply::Bytes, Bytes("D7 01 00 02 00 03 00 01")},
                           {SimScriptedReply::NoReply, {}},
                           {SimScriptedReply::Fault, {}}};
    SimBench bench(config);
    ASSERT_TRUE(bench.Connect());
    EXPECT_EQ(bench.device.GetDeviceConnect(), "BASIC Other ANY NA 2.10");
    EXPECT_EQ(bench.device.GetDeviceID(), "1");
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    EXPECT_TRUE(bench.device.GetTemperature(&t1, &t2, &t3));
    // The third reading is the bytes 03 00, low byte first, which gives 3.
    EXPECT_EQ(t3, 3);
    EXPECT_FALSE(bench.device.GetTemperature(&t1, &t2, &t3));  // recorded silence
    EXPECT_FALSE(bench.device.GetTemperature(&t1, &t2, &t3));  // recorded fault
    EXPECT_FALSE(bench.device.GetTemperature(&t1, &t2, &t3));  // used up
    EXPECT_FALSE(bench.device.DeviceON());                     // never recorded
}

TEST(Simulator, ListsPresentDevicesWithoutOpeningThem) {
    SimPlatform sim;
    sim.AddDevice();
    SimDeviceConfig other;
    other.hardwareId = "USB\\VID_04D8&PID_00E0&REV_0001";
    sim.AddDevice(other);
    // An unplugged device stays in the platform but not in the list, hence two entries from three
    // devices.
    sim.AddDevice().Unplug();
    const auto devices = HalvoInterface::platform::ListDevices(sim);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].index, 0);
    EXPECT_EQ(devices[0].hardwareId, "USB\\VID_04D8&PID_00DF&REV_0100");
    EXPECT_TRUE(devices[0].matches);
    EXPECT_EQ(devices[0].path, "\\\\?\\sim#vid_04d8&pid_00df#0#{a7814b47-27c1-11dd-bd0b-0800200c9a66}");
    // A device with another hardware id is still listed, only marked as no match.
    EXPECT_FALSE(devices[1].matches);
    EXPECT_EQ(sim.LiveHandles(), 0u);
    EXPECT_EQ(sim.LiveDeviceSets(), 0u);
}

}  // namespace
