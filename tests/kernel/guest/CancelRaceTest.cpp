// A reply that lands while the library gives up its read: the device answers just at the
// time-out, at delays jittered around it, so that the kernel's cancel of the IN URB meets the
// reply on its way. Whatever became of the reply (read in time, lost with the cancel, or
// delivered to a later read), no command may return another command's reply, and the command
// after a time-out resyncs and gets its own. The counts are printed.
#include "KernelDouble.h"

#include "support/WatchingPlatform.h"

#include <HalvoInterface/HalvoDevice.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <random>

namespace {

using namespace std::chrono_literals;
using HalvoInterface::FailureKind;
using HalvoInterface::HalvoDevice;
using HalvoInterface::platform::InterfaceHandle;
using HalvoInterface::platform::Outcome;
using HalvoInterface::platform::SimPlan;
using HalvoInterface::platform::TransferResult;
using ms = std::chrono::milliseconds;

constexpr std::uint8_t kReadingsReply = 0xD6;

// Every reading reply that any read of the library took, by its number.
class ReplyLog : public halvo_test::WatchingPlatform {
public:
    using WatchingPlatform::WatchingPlatform;
    TransferResult ReadPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data, std::size_t length,
                            ms timeout) override {
        return Note(WatchingPlatform::ReadPipe(iface, pipe, data, length, timeout), data);
    }
    TransferResult DrainPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data, std::size_t length,
                             ms timeout) override {
        return Note(WatchingPlatform::DrainPipe(iface, pipe, data, length, timeout), data);
    }
    int TimesRead(int number) {
        std::lock_guard<std::mutex> lock(mutex);
        return seen[number];
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
    }

private:
    TransferResult Note(TransferResult result, const std::uint8_t* data) {
        if (result.outcome == Outcome::Success && result.transferred >= 3 && data[0] == kReadingsReply) {
            std::lock_guard<std::mutex> lock(mutex);
            ++seen[data[1] | (data[2] << 8)];
        }
        return result;
    }
    std::mutex mutex;
    std::map<int, int> seen;
};

struct Tally {
    int inTime = 0, lost = 0, deliveredLater = 0;
};

TEST(KernelCancelRace, AReplyAtTheTimeOutIsNeverAnotherCommandsAndTheNextCommandResyncs) {
    const halvo_conformance::Timing timing = halvo_conformance::TimingAt(0ms);
    const ms timeout = timing.timeout;
    halvo_kernel::KernelDouble device(timing);
    ASSERT_TRUE(device.Configured());
    ReplyLog log(device.Platform());
    HalvoDevice halvo(log);
    std::uint8_t status = 0xEE;
    ASSERT_TRUE(halvo.ConnectDevice(0, &status));

    constexpr int kRuns = 120;
    constexpr int kSpread = 12;  // ms either side of the time-out
    std::mt19937 random(20270103);
    std::uniform_int_distribution<int> offset(-kSpread, kSpread);
    std::map<int, Tally> byOffset;
    Tally total;
    int another = 0;
    for (int run = 0; run < kRuns; ++run) {
        const int off = offset(random);
        SCOPED_TRACE("run " + std::to_string(run) + ", reply " + std::to_string(off) + " ms from the time-out");
        log.Clear();
        device.Script({SimPlan(SimPlan::Answer, timeout + ms(off))});
        std::int32_t t1 = -1, t2 = -1, t3 = -1;
        const bool first = halvo.GetTemperature(&t1, &t2, &t3);
        if (first) {
            EXPECT_EQ(t1, 1);
            another += t1 != 1;
            ++byOffset[off].inTime;
            ++total.inTime;
        } else {
            EXPECT_EQ(halvo.LastFailure().kind, FailureKind::Timeout)
                << HalvoInterface::DescribeFailure(halvo.LastFailure());
        }
        // The next commands: the first resyncs (after a time-out), each gets its own reply.
        for (int n = 2; n <= 3; ++n) {
            const bool ok = halvo.GetTemperature(&t1, &t2, &t3);
            EXPECT_TRUE(ok) << "command " << n << ": " << HalvoInterface::DescribeFailure(halvo.LastFailure());
            if (ok) {
                EXPECT_EQ(t1, n) << "command " << n << " returned another command's reply";
                another += t1 != n;
            }
        }
        if (!first) {
            Tally& t = byOffset[off];
            ++(log.TimesRead(1) > 0 ? t.deliveredLater : t.lost);
            ++(log.TimesRead(1) > 0 ? total.deliveredLater : total.lost);
        }
    }
    halvo.DisconnectDevice();

    std::printf("cancel race: time-out %lld ms, %d runs at -%d..+%d ms: %d read in time, %d timed out and "
                "delivered to a later read (thrown away by the resync), %d timed out and lost; %d results were "
                "another command's reply\n",
                static_cast<long long>(timeout.count()), kRuns, kSpread, kSpread, total.inTime, total.deliveredLater,
                total.lost, another);
    for (const auto& [off, t] : byOffset)
        std::printf("cancel race: %+3d ms: %d in time, %d delivered later, %d lost\n", off, t.inTime,
                    t.deliveredLater, t.lost);
    EXPECT_EQ(another, 0);
    ::testing::Test::RecordProperty("in_time", total.inTime);
    ::testing::Test::RecordProperty("delivered_later", total.deliveredLater);
    ::testing::Test::RecordProperty("lost", total.lost);
}

}  // namespace
