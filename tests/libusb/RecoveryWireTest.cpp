// The exchange's recovery as the wire of libusb shows it: a healthy command is one OUT and one
// IN transfer; after any fault, each command first drains the IN pipe (one IN transfer per
// waiting reply, and one that finds none), until the window has passed.
#include "UsbBench.h"

#include <gtest/gtest.h>

#include <thread>

using namespace halvo_test;
using HalvoInterface::platform::SimPlan;

namespace {

constexpr auto kShortTimeout = 60ms;

bool TemperaturesRead(HalvoDevice& device) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    return device.GetTemperature(&t1, &t2, &t3) && t1 == 10000 && t2 == 65535 && t3 == 0;
}

// The IN transfers one successful GetTemperature makes, checking that it wrote once.
std::size_t InTransfersOf(EmulatedDevice& emulated, HalvoDevice& device) {
    const std::size_t before = emulated.InTransfers();
    const std::size_t written = emulated.Commands().size();
    EXPECT_TRUE(TemperaturesRead(device));
    EXPECT_EQ(emulated.Commands().size() - written, 1u);
    return emulated.InTransfers() - before;
}

SimPlan WithCode(SimPlan::Kind kind, std::uint8_t code) {
    SimPlan plan(kind);
    plan.code = code;
    return plan;
}

struct FaultCase {
    const char* name;
    SimPlan plan;         // what the device does with the first command, which fails
    std::size_t drained;  // replies the next command finds waiting
};

class AfterAFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AfterAFault, TheNextCommandDrainsFirst) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    EXPECT_EQ(InTransfersOf(bench.dev(), c.device), 1u);
    bench.dev().Script({GetParam().plan});
    EXPECT_FALSE(TemperaturesRead(c.device));
    EXPECT_EQ(InTransfersOf(bench.dev(), c.device), GetParam().drained + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AfterAFault,
    ::testing::Values(FaultCase{"Silent", SimPlan(SimPlan::Silent), 0},
                      FaultCase{"WrongCode", WithCode(SimPlan::WrongCode, 0xD9), 0},
                      FaultCase{"ReplyToACommandNeverSent", WithCode(SimPlan::Unsolicited, 0x55), 1},
                      FaultCase{"StalledIn", SimPlan(SimPlan::StallIn), 0},
                      FaultCase{"StalledOut", SimPlan(SimPlan::StallOut), 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The window is measured from the fault: twice the time-out, at least a second. Within it each
// command drains first (one IN transfer that finds nothing); after it, one IN transfer again.
TEST(AfterAFault, CommandsDrainFirstUntilTheWindowHasPassed) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(InTransfersOf(bench.dev(), c.device), 1u);

    bench.dev().SetSilent(0xD6, true);
    const std::size_t before = bench.dev().InTransfers();
    EXPECT_FALSE(TemperaturesRead(c.device));
    const auto faulted = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.dev().InTransfers() - before, 1u);
    bench.dev().SetSilent(0xD6, false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(InTransfersOf(bench.dev(), c.device), 2u);

    std::this_thread::sleep_until(faulted + 1050ms);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(InTransfersOf(bench.dev(), c.device), 1u);
}

}  // namespace
