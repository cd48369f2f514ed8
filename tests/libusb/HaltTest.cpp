// A halted endpoint through libusb: the device completes its URBs with -EPIPE until the host
// clears the halt; the exchange clears it exactly once, that command fails as halted, and the
// next command works.
#include "UsbBench.h"

#include <gtest/gtest.h>

using namespace halvo_test;
using HalvoInterface::FailureKind;
using HalvoInterface::platform::SimPlan;

namespace {

struct HaltCase {
    const char* name;
    SimPlan::Kind plan;
    std::uint8_t halted;  // the endpoint the plan halts
    std::uint8_t other;
};

class Halt : public ::testing::TestWithParam<HaltCase> {};

TEST_P(Halt, IsClearedOnceAndTheNextCommandWorks) {
    UsbBench bench({DeviceShape()}, 60ms);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().Script({SimPlan(GetParam().plan)});

    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    EXPECT_FALSE(c.device.GetTemperature(&t1, &t2, &t3));
    EXPECT_EQ(c.device.LastFailure().kind, FailureKind::PipeHalted);
    EXPECT_EQ(bench.dev().ClearedHalts(GetParam().halted), 1u);
    EXPECT_EQ(bench.dev().ClearedHalts(GetParam().other), 0u);

    ASSERT_TRUE(c.device.GetTemperature(&t1, &t2, &t3));
    EXPECT_EQ(t1, 10000);
    EXPECT_TRUE(c.device.DeviceON());
    EXPECT_EQ(bench.dev().ClearedHalts(GetParam().halted), 1u);
    EXPECT_EQ(bench.dev().ClearedHalts(GetParam().other), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endpoints, Halt,
                         ::testing::Values(HaltCase{"In", SimPlan::StallIn, 0x81, 0x01},
                                           HaltCase{"Out", SimPlan::StallOut, 0x01, 0x81}),
                         [](const ::testing::TestParamInfo<HaltCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
