// Replies that do not come, come late or come short, through libusb: a silent device costs
// one time-out, a late reply is never taken as the answer to the next command, and a short
// reply delivers what it delivered and nothing more. A command after a fault resyncs first:
// one IN transfer per waiting reply, and one for the resync's own (RecoveryWireTest).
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

// A device that never takes the command (it NAKs the OUT packet): the write's wait counts
// against the command's time-out, so the command ends after about one time-out, not two; the
// resync before the next command is bounded by one time-out too. Once the device takes
// packets again, the next command works.
TEST(Silence, ADeviceThatNeverTakesTheCommandCostsOneTimeOut) {
    constexpr auto kTimeout = 200ms;
    UsbBench bench({DeviceShape()}, kTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().RefuseOut(true);
    bool answered = true;
    auto took = TimeOf([&] { answered = TemperaturesRead(c.device); });
    EXPECT_FALSE(answered);
    EXPECT_EQ(c.device.LastFailure().kind, HalvoInterface::FailureKind::WriteFailed);
    EXPECT_GE(took, kTimeout - 10ms);
    EXPECT_LT(took, kTimeout * 3 / 2);
    took = TimeOf([&] { answered = c.device.DeviceON(); });
    EXPECT_FALSE(answered);
    EXPECT_EQ(c.device.LastFailure().kind, HalvoInterface::FailureKind::OutOfStep);
    EXPECT_LT(took, kTimeout * 3 / 2);
    bench.dev().RefuseOut(false);
    EXPECT_TRUE(c.device.DeviceON() || c.device.DeviceON());  // the packets it took late may cost one
    EXPECT_TRUE(TemperaturesRead(c.device));
}

// A command that timed out while the device kept its replies back; then the reply arrives.
TEST(LateReplies, AQueuedReplyIsNotTakenByTheNextCommand) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().HoldReplies(true);
    EXPECT_FALSE(TemperaturesRead(c.device));
    bench.dev().HoldReplies(false);

    // Taking the waiting 0xD7 as the answer would fail the command. The resync before it reads
    // the waiting reply, then its own; then comes the command's own read.
    const std::size_t before = bench.dev().InTransfers();
    std::uint8_t protect = 0xEE;
    EXPECT_TRUE(c.device.SetMainValue(77, true, &protect));
    EXPECT_EQ(bench.dev().InTransfers() - before, 3u);
    std::int32_t value = 0;
    bool set = false;
    EXPECT_TRUE(c.device.GetWriteValue(&value, &set, &protect));
    EXPECT_EQ(value, 77);
    EXPECT_TRUE(set);
}

// While the device keeps every reply back, the command after the time-out is not sent: its
// resync gets no answer. When the replies come, nothing of them is taken for a command's.
TEST(LateReplies, WhileNothingComesBackNoCommandIsSentBlind) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().HoldReplies(true);
    EXPECT_FALSE(TemperaturesRead(c.device));
    const std::size_t written = bench.dev().Commands().size();
    EXPECT_FALSE(c.device.DeviceON());
    EXPECT_EQ(c.device.LastFailure().kind, HalvoInterface::FailureKind::OutOfStep);
    EXPECT_EQ(bench.dev().Commands().size() - written, 1u);  // the resync only
    bench.dev().HoldReplies(false);
    std::uint8_t protect = 0xEE;
    // Never a success with another command's reply: its own, or a failure that says why.
    for (int i = 0; i < 4; ++i) {
        std::int32_t value = -1;
        bool set = false;
        const bool stored = c.device.SetMainValue(40 + i, true, &protect);
        if (c.device.GetWriteValue(&value, &set, &protect) && stored) {
            EXPECT_EQ(value, 40 + i);
        }
    }
    EXPECT_TRUE(c.device.DeviceON());
    EXPECT_TRUE(TemperaturesRead(c.device));
}

// What the resync discards is told to the platform's listener: a tracer shows it, before the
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

// A reply so late that it comes only with the next command (and before that command's own)
// is thrown away by that command's resync.
TEST(LateReplies, AReplyThatComesOnlyWithTheNextCommandIsThrownAway) {
    UsbBench bench({DeviceShape()}, kShortTimeout);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().DelayNextReply(0xD6);
    EXPECT_FALSE(TemperaturesRead(c.device));
    EXPECT_TRUE(c.device.DeviceON());
    EXPECT_TRUE(TemperaturesRead(c.device));
    const std::size_t before = bench.dev().InTransfers();
    EXPECT_TRUE(c.device.DeviceON());
    EXPECT_EQ(bench.dev().InTransfers() - before, 1u);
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
    // A short packet ends the transfer: a short reply of the right code is the whole reply and
    // the next command is one transfer each way. An empty one answered nothing: the next
    // command resyncs first (its IN transfer, then its own).
    const std::size_t before = bench.dev().InTransfers();
    EXPECT_TRUE(c.device.DeviceON());
    EXPECT_EQ(bench.dev().InTransfers() - before, GetParam().result ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortReply,
                         ::testing::Values(ShortCase{"ThreeBytes", "D7 10 27", true, 10000, 0, 0},
                                           ShortCase{"FiveBytes", "D7 10 27 FF FF", true, 10000, 65535, 0},
                                           ShortCase{"CodeOnly", "D7", true, 0, 0, 0},
                                           ShortCase{"Empty", "", false, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<ShortCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
