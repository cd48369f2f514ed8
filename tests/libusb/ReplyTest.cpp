// Replies that do not come, come late or come short, through libusb: a silent device costs
// one time-out, a late reply is never taken as the answer to the next command, and a short
// reply delivers what it delivered and nothing more.
#include "UsbBench.h"

#include <HalvoInterface/platform/TracingPlatform.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace halvo_test;

namespace {

constexpr auto kShortTimeout = 60ms;

bool TemperaturesRead(HalvoDevice& device) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    return device.GetTemperature(&t1, &t2, &t3) && t1 == 10000 && t2 == 65535 && t3 == 0;
}

TEST(Silence, ReadEndsAfterAboutTheTimeOutAndTheNextCommandWorks) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().SetSilent(0xD6, true);
    bool answered = true;
    const auto took = TimeOf([&] { answered = TemperaturesRead(c.device); });
    EXPECT_FALSE(answered);
    EXPECT_GE(took, kShortTimeout - 10ms);
    EXPECT_LT(took, 2000ms);

    bench.dev().SetSilent(0xD6, false);
    EXPECT_TRUE(TemperaturesRead(c.device));
    EXPECT_TRUE(c.device.DeviceON());
}

// Commands that timed out while the device kept its replies back; then the replies arrive.
class LateReplies : public ::testing::TestWithParam<int> {};

TEST_P(LateReplies, AlreadyQueuedAreNotTakenByTheNextCommand) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().HoldReplies(true);
    for (int i = 0; i < GetParam(); ++i) EXPECT_FALSE(TemperaturesRead(c.device));
    bench.dev().HoldReplies(false);
    ASSERT_EQ(bench.dev().QueuedReplies(), static_cast<std::size_t>(GetParam()));

    // Taking a waiting 0xD7 as the answer would fail the command.
    std::uint8_t protect = 0xEE;
    EXPECT_TRUE(c.device.SetMainValue(77, true, &protect));
    EXPECT_EQ(bench.dev().QueuedReplies(), 0u);
    std::int32_t value = 0;
    bool set = false;
    EXPECT_TRUE(c.device.GetWriteValue(&value, &set, &protect));
    EXPECT_EQ(value, 77);
    EXPECT_TRUE(set);
}

INSTANTIATE_TEST_SUITE_P(OneOrSeveral, LateReplies, ::testing::Values(1, 3));

// What the drain discards is told to the platform's listener: a tracer shows it, before the
// command whose write it preceded, and shows the read that gave up as a time-out.
TEST(LateReplies, DiscardedRepliesReachTheTracer) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    std::ostringstream trace;
    HalvoInterface::platform::TracingPlatform traced(*bench.platform, trace);
    Connected c(traced);
    ASSERT_TRUE(c.connected);
    bench.dev().HoldReplies(true);
    EXPECT_FALSE(TemperaturesRead(c.device));
    bench.dev().HoldReplies(false);
    ASSERT_EQ(bench.dev().QueuedReplies(), 1u);
    EXPECT_TRUE(c.device.DeviceON());

    const std::string text = trace.str();
    const auto timeout = text.find("< timeout\n");
    const auto stale = text.find("< stale d7 10 27 ff ff 00 00 01");
    const auto on = text.find("> d8 01");
    ASSERT_NE(timeout, std::string::npos) << text;
    ASSERT_NE(stale, std::string::npos) << text;
    ASSERT_NE(on, std::string::npos) << text;
    EXPECT_LT(timeout, stale);
    EXPECT_LT(stale, on);
}

// The drain runs once after a failed read, never before an ordinary command.
TEST(LateReplies, OnlyTheFirstCommandAfterAFailedReadDrains) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    auto extraReads = [&] { return bench.dev().InTransfers() - bench.dev().Commands().size(); };
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(TemperaturesRead(c.device));
    EXPECT_EQ(extraReads(), 0u);

    bench.dev().SetSilent(0xD6, true);
    EXPECT_FALSE(TemperaturesRead(c.device));
    bench.dev().SetSilent(0xD6, false);
    EXPECT_EQ(extraReads(), 0u);
    ASSERT_TRUE(TemperaturesRead(c.device));
    const std::size_t drained = extraReads();
    EXPECT_GE(drained, 1u);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(TemperaturesRead(c.device));
    EXPECT_EQ(extraReads(), drained);
}

// A reply later than the drain is taken by the next command, which fails on its code; the
// backend then treats that read as failed, so the one after it starts clean again instead of
// every later command reading the reply before its own.
TEST(LateReplies, ReplyLaterThanTheDrainCostsOneCommandOnly) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().DelayNextReply(0xD6);
    EXPECT_FALSE(TemperaturesRead(c.device));
    EXPECT_FALSE(c.device.DeviceON());  // read the late 0xD7
    std::uint8_t protect = 0xEE;
    EXPECT_TRUE(c.device.SetMainValue(5, true, &protect));
    EXPECT_TRUE(TemperaturesRead(c.device));
    EXPECT_TRUE(c.device.DeviceON());
    EXPECT_EQ(bench.dev().QueuedReplies(), 0u);
}

struct ShortCase {
    const char* name;
    const char* reply;
    bool result;
    std::int32_t t1, t2, t3;
};

class ShortReply : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortReply, MissingBytesReadAsZero) {
    UsbBench bench;
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().SetReply(0xD6, Bytes(GetParam().reply));
    std::int32_t t1 = -1, t2 = -1, t3 = -1;
    EXPECT_EQ(c.device.GetTemperature(&t1, &t2, &t3), GetParam().result);
    if (GetParam().result) {
        EXPECT_EQ(t1, GetParam().t1);
        EXPECT_EQ(t2, GetParam().t2);
        EXPECT_EQ(t3, GetParam().t3);
    } else {
        EXPECT_EQ(t1, -1);
    }
    // A short reply that carries its code is a complete answer: nothing is drained before the
    // next command. An empty one is no answer, and the next command drains first.
    EXPECT_TRUE(c.device.DeviceON());
    if (GetParam().result)
        EXPECT_EQ(bench.dev().InTransfers(), bench.dev().Commands().size());
    else
        EXPECT_GT(bench.dev().InTransfers(), bench.dev().Commands().size());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortReply,
    ::testing::Values(ShortCase{"ThreeBytes", "D7 10 27", true, 10000, 0, 0},
                      ShortCase{"FiveBytes", "D7 10 27 FF FF", true, 10000, 65535, 0},
                      ShortCase{"CodeOnly", "D7", true, 0, 0, 0},
                      ShortCase{"Empty", "", false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

}  // namespace
