// The pipes of the Windows backend through the stand-in winusb.dll under Wine: the time-out
// policy, stale replies after a failed read, access violations inside the transfer and
// release calls, and exceptions that must pass through.
#include "support/StandInBench.h"

#include <HalvoInterface/platform/TracingPlatform.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace halvo_test;

namespace {

using HalvoInterface::platform::Outcome;

class WindowsTransfer : public StandInBench {
protected:
    void SetUp() override {
        StandInBench::SetUp();
        ASSERT_TRUE(Connect());
        connected = StandInCalls().size();
    }

    // The calls made since the connection.
    std::vector<int> Since() const { return StandInFunctions(connected); }

    std::size_t connected = 0;
};

const std::vector<int> kOneExchange = {kStandInWritePipe, kStandInReadPipe};

// Keeps the packets the backend reports as discarded.
struct StaleRecorder : HalvoInterface::platform::StaleInputListener {
    void StaleInput(HalvoInterface::platform::InterfaceHandle, const std::uint8_t* data, std::size_t length) override {
        packets.emplace_back(data, data + length);
    }
    std::vector<std::vector<std::uint8_t>> packets;
};

TEST_F(WindowsTransfer, HealthyCommandsAreOneWriteAndOneReadEach) {
    bool input = false;
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    EXPECT_TRUE(device.DeviceON());
    EXPECT_TRUE(device.GetTemperature(&t1, &t2, &t3));
    EXPECT_TRUE(device.GetExternalInput(&input));
    std::vector<int> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), kOneExchange.begin(), kOneExchange.end());
    EXPECT_EQ(Since(), expected);  // no drain, no policy call before healthy commands
}

TEST_F(WindowsTransfer, SilentDeviceTimesOutAndTheNextCommandStillWorks) {
    setup.silent[0xD6] = 1;
    Configure();
    std::int32_t t1 = 7, t2 = 7, t3 = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.GetTemperature(&t1, &t2, &t3));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(5));  // bounded by the 50 ms policy, loosely
    EXPECT_EQ(t1, 7);
    EXPECT_TRUE(device.DeviceON());
}

// The reply to a command whose read timed out arrives later; it must not answer the next one.
TEST_F(WindowsTransfer, LateReplyIsDiscardedBeforeTheNextCommand) {
    setup.lateMs[0xD6] = 150;
    Configure();
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    EXPECT_FALSE(device.GetTemperature(&t1, &t2, &t3));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the late reply is waiting now

    const std::size_t before = StandInCalls().size();
    StaleRecorder stale;
    platform.SetStaleInputListener(&stale);
    std::int32_t value = 1;
    bool set = true;
    std::uint8_t protect = 0xEE;
    EXPECT_TRUE(device.GetWriteValue(&value, &set, &protect));  // its own reply, not 0xD7
    platform.SetStaleInputListener(nullptr);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(set);
    ASSERT_EQ(stale.packets.size(), 1u);  // the discarded reply was reported, once
    ASSERT_FALSE(stale.packets[0].empty());
    EXPECT_EQ(stale.packets[0][0], 0xD7);

    const std::vector<HalvoStandInCall> calls = StandInCalls();
    ASSERT_GE(calls.size(), before + 6);
    // Flush, a short time-out on the IN pipe, reads until one finds nothing, the time-out
    // back, then the command.
    EXPECT_EQ(calls[before].function, kStandInFlushPipe);
    EXPECT_EQ(calls[before].pipe, 0x81);
    EXPECT_EQ(calls[before + 1].function, kStandInSetPipePolicy);
    EXPECT_EQ(calls[before + 1].pipe, 0x81);
    EXPECT_LT(calls[before + 1].value, 50u);
    EXPECT_EQ(calls[before + 2].function, kStandInReadPipe);
    EXPECT_EQ(calls[before + 2].code, 0xD7);  // the stale reply, taken away
    EXPECT_EQ(calls[before + 3].function, kStandInReadPipe);
    EXPECT_EQ(calls[before + 3].ok, 0);
    EXPECT_EQ(calls[before + 4].function, kStandInSetPipePolicy);
    EXPECT_EQ(calls[before + 4].value, 50u);
    EXPECT_EQ(StandInFunctions(before + 5), kOneExchange);

    // Drained once: the next command is a plain exchange again.
    const std::size_t after = StandInCalls().size();
    EXPECT_TRUE(device.DeviceON());
    EXPECT_EQ(StandInFunctions(after), kOneExchange);
}

TEST_F(WindowsTransfer, NewTimeoutReachesBothPipesBeforeTheNextTransfer) {
    platform.SetTimeout(std::chrono::milliseconds(80));
    EXPECT_TRUE(device.DeviceON());
    const std::vector<HalvoStandInCall> calls = StandInCalls();
    ASSERT_EQ(Since(), (std::vector<int>{kStandInSetPipePolicy, kStandInSetPipePolicy, kStandInWritePipe,
                                         kStandInReadPipe}));
    EXPECT_EQ(calls[connected].pipe, 0x01);
    EXPECT_EQ(calls[connected].value, 80u);
    EXPECT_EQ(calls[connected + 1].pipe, 0x81);
    EXPECT_EQ(calls[connected + 1].value, 80u);
}

// WinUSB reads a time-out of 0 as "no limit".
TEST_F(WindowsTransfer, TimeoutNeverBecomesUnlimited) {
    for (auto asked : {std::chrono::milliseconds(0), std::chrono::milliseconds(-5)}) {
        platform.SetTimeout(asked);
        EXPECT_EQ(platform.Timeout(), std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(device.DeviceON());
    const std::vector<HalvoStandInCall> calls = StandInCalls();
    EXPECT_EQ(calls[connected].value, 1u);
    EXPECT_EQ(calls[connected + 1].value, 1u);
}

TEST_F(WindowsTransfer, AccessViolationInsideReadOrWriteFailsTheCommandOnly) {
    setup.faultInRead[0xD6] = 1;
    setup.faultInWrite[0xD8] = 1;
    Configure();
    std::int32_t t1 = 7, t2 = 7, t3 = 7;
    EXPECT_FALSE(device.GetTemperature(&t1, &t2, &t3));
    EXPECT_EQ(t1, 7);
    EXPECT_FALSE(device.DeviceON());
    EXPECT_FALSE(device.DeviceOFF());
    EXPECT_TRUE(device.EnableProtect());  // the lock was released and the guard disarmed
    EXPECT_FALSE(device.GetTemperature(&t1, &t2, &t3));  // and it catches again
    EXPECT_TRUE(device.DisableProtect());
}

TEST_F(WindowsTransfer, AccessViolationIsCaughtOnEveryThread) {
    setup.faultInRead[0xD6] = 1;
    Configure();
    bool caught = false;
    std::thread other([this, &caught] {
        std::int32_t t1 = 0, t2 = 0, t3 = 0;
        caught = !device.GetTemperature(&t1, &t2, &t3);
    });
    other.join();
    EXPECT_TRUE(caught);
    EXPECT_TRUE(device.DeviceON());
}

// Only access violations are the guard's: a C++ exception from the transfer layer reaches the
// host, and the guard is not left armed behind it.
TEST_F(WindowsTransfer, OtherExceptionsPassThroughTheGuard) {
    setup.throwInRead[0xD6] = 1;
    setup.faultInRead[0xD2] = 1;
    Configure();
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    EXPECT_THROW(device.GetTemperature(&t1, &t2, &t3), std::runtime_error);
    EXPECT_TRUE(device.DeviceON());
    std::int32_t value = 0;
    bool set = false;
    std::uint8_t protect = 0;
    EXPECT_FALSE(device.GetWriteValue(&value, &set, &protect));
    EXPECT_TRUE(device.DeviceOFF());
}

TEST_F(WindowsTransfer, FailedOrFaultingReleaseKeepsTheInterfaceForALaterDisconnect) {
    setup.freeResult = 0;
    Configure();
    EXPECT_FALSE(device.DisconnectDevice());
    setup.freeResult = 1;
    setup.faultInFree = 1;
    Configure();
    EXPECT_FALSE(device.DisconnectDevice());
    EXPECT_EQ(HalvoStandInLiveInterfaces(), 1);
    setup.faultInFree = 0;
    Configure();
    EXPECT_TRUE(device.DisconnectDevice());
    EXPECT_EQ(HalvoStandInLiveInterfaces(), 0);
    EXPECT_FALSE(device.DisconnectDevice());
}

// The backend itself, below the device object.
TEST_F(WindowsTransfer, NullHandlesFailAtOnceWithoutCallingWinUsb) {
    const std::size_t before = StandInCalls().size();
    std::uint8_t packet[64] = {0xD6};
    const auto written = platform.WritePipe(nullptr, 0x01, packet, sizeof packet);
    const auto read = platform.ReadPipe(nullptr, 0x81, packet, sizeof packet);
    EXPECT_EQ(written.outcome, Outcome::Failure);
    EXPECT_EQ(written.transferred, 0u);
    EXPECT_EQ(read.outcome, Outcome::Failure);
    EXPECT_EQ(read.transferred, 0u);
    EXPECT_EQ(platform.FreeInterface(nullptr), Outcome::Failure);
    EXPECT_EQ(platform.CloseDevice(nullptr), Outcome::Failure);
    EXPECT_EQ(StandInCalls().size(), before);
}

// A read that gets nothing within the pipe's time-out is a time-out, not another failure.
TEST_F(StandInBench, TimedOutReadIsReportedAsTimeout) {
    setup.silent[0xD6] = 1;
    Configure();
    std::ostringstream trace;
    HalvoInterface::platform::TracingPlatform traced(platform, trace);
    HalvoDevice tracedDevice(traced);
    std::uint8_t status = 0xEE;
    ASSERT_TRUE(tracedDevice.ConnectDevice(0, &status));
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    EXPECT_FALSE(tracedDevice.GetTemperature(&t1, &t2, &t3));
    EXPECT_NE(trace.str().find("< timeout"), std::string::npos) << trace.str();
    EXPECT_EQ(trace.str().find("< error"), std::string::npos) << trace.str();
}

TEST(WindowsNewObject, CommandFailsWithoutCallingWinUsb) {
    HalvoStandInSetup setup = HealthySetup();
    HalvoStandInReset(&setup);
    WindowsPlatform platform;
    HalvoDevice device(platform);
    std::int32_t t1 = 7, t2 = 7, t3 = 7;
    EXPECT_FALSE(device.GetTemperature(&t1, &t2, &t3));
    EXPECT_FALSE(device.DeviceON());
    EXPECT_EQ(t1, 7);
    EXPECT_TRUE(StandInCalls().empty());
}

}  // namespace
