// The identity a device object shows: cleared at construction, filled at connection, and
// the way its numbers are written.
#include "support/SimFixture.h"

#include <gtest/gtest.h>

using namespace halvo_test;

// Compares the texts of the identity getters with the numbers given to a simulated device. The
// identity is filled while connecting, so a test sets its configuration first and connects
// afterwards, or disconnects and reconnects to show a changed value. Before any connection, and
// after an identification that failed, the getters must show the cleared identity.
TEST(Identity, NewObjectShowsClearedIdentityAndInterfaceVersion) {
    SimPlatform sim;
    HalvoDevice device(sim);
    EXPECT_TRUE(IdentityCleared(device));
    EXPECT_EQ(device.GetInterfaceVersion(), "1.03");
}

TEST(Identity, DefaultConstructedObjectUsesTheNativePlatform) {
    HalvoDevice device;
    EXPECT_TRUE(IdentityCleared(device));
    EXPECT_EQ(device.GetInterfaceVersion(), "1.03");
}

// One unit is a 36th of an hour. For 100 units, 100 / 36 gives 2 hours with 28 left over, and 28 *
// 60 / 36 is 46.67, cut to 46 minutes.
struct TimeCase {
    std::uint32_t units;
    const char* text;
};

class DeviceTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(DeviceTime, RendersHoursAndRoundedDownMinutes) {
    SimDeviceConfig config;
    config.time = GetParam().units;
    SimBench bench(config);
    ASSERT_TRUE(bench.Connect());
    EXPECT_EQ(bench.device.GetDeviceTime(), GetParam().text);
}

// 35 and 36 sit on either side of a full hour. The largest count leaves 3 units, hence 5 minutes,
// and would wrap if it were first multiplied by 60 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Examples, DeviceTime,
                         ::testing::Values(TimeCase{0, "0h 0min"}, TimeCase{35, "0h 58min"},
                                           TimeCase{36, "1h 0min"}, TimeCase{100, "2h 46min"},
                                           TimeCase{1000, "27h 46min"},
                                           TimeCase{4294967295u, "119304647h 5min"}));

TEST(Identity, MinutesRunThroughTheThirtySixStepsOfAnHour) {
    // Entry n is n * 5 / 3 rounded down, so the last, 35, gives 58 and 59 never appears.
    const int expected[36] = {0,  1,  3,  5,  6,  8,  10, 11, 13, 15, 16, 18, 20, 21, 23, 25, 26, 28,
                              30, 31, 33, 35, 36, 38, 40, 41, 43, 45, 46, 48, 50, 51, 53, 55, 56, 58};
    SimBench bench;
    for (std::uint32_t step = 0; step < 36; ++step) {
        Reconfigure(bench.dev(), [&](SimDeviceConfig& c) { c.time = 36 * 7 + step; });
        std::uint8_t status = 0xFF;
        // The disconnect runs on each pass, but on the first there is no connection yet, so its
        // result is ignored there.
        ASSERT_TRUE(bench.device.DisconnectDevice() || step == 0);
        ASSERT_TRUE(bench.device.ConnectDevice(0, &status)) << int(status);
        EXPECT_EQ(bench.device.GetDeviceTime(), "7h " + std::to_string(expected[step]) + "min");
    }
}

TEST(Identity, CountersRenderUnsignedWithoutSignOrGrouping) {
    SimDeviceConfig config;
    // The largest 32-bit value would show as -1 if it were treated as signed.
    config.id = 4294967295u;
    config.starts = 0;
    SimBench bench(config);
    ASSERT_TRUE(bench.Connect());
    EXPECT_EQ(bench.device.GetDeviceID(), "4294967295");
    EXPECT_EQ(bench.device.GetDeviceBooting(), "0");
}

TEST(Identity, ConnectionWithDefaultSimulatedDeviceFillsEveryField) {
    SimBench bench;
    std::uint8_t status = 0xFF;
    ASSERT_TRUE(bench.Connect(&status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(IdentityTexts(bench.device),
              (std::vector<std::string>{"Inductance", "FULL", "HP", "PROFI Inductance FULL HP 1.03", "PROFI",
                                        "1.03"}));
    EXPECT_EQ(bench.device.GetDeviceID(), "305419896");
    EXPECT_EQ(bench.device.GetDeviceBooting(), "5");
    EXPECT_EQ(bench.device.GetDeviceTime(), "2h 46min");
}

// After identification fails on an opened device the identity reads cleared, yet the
// handles stay held, so commands still reach the device.
TEST(Identity, FailedIdentificationClearsIdentityButKeepsTheDeviceReachable) {
    for (std::uint8_t failing : {std::uint8_t{0x20}, std::uint8_t{0x24}}) {
        SimBench bench;
        ASSERT_TRUE(bench.Connect());
        // Without this the object would still hold the device, and the failures would be reported
        // as 8 and 9 instead of 5 and 6.
        bench.device.DisconnectDevice();
        Reconfigure(bench.dev(), [&](SimDeviceConfig& c) { c.silent.insert(failing); });
        std::uint8_t status = 0xFF;
        EXPECT_FALSE(bench.Connect(&status));
        EXPECT_EQ(status, failing == 0x20 ? 5 : 6);
        EXPECT_TRUE(IdentityCleared(bench.device));
        EXPECT_TRUE(bench.device.DeviceON());
        // One device handle and one interface handle.
        EXPECT_EQ(bench.sim.LiveHandles(), 2u);
    }
}
