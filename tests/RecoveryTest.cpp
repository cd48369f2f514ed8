// How the exchange gets back in step after a fault, what it costs a healthy device, and the
// reason each failed call reports.
#include "support/SimFixture.h"
#include "support/WatchingPlatform.h"

#include <HalvoInterface/platform/PlatformDecorator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace halvo_test;
using HalvoInterface::Failure;
using HalvoInterface::FailureKind;
using HalvoInterface::platform::SimPlan;

namespace {

using namespace std::chrono_literals;

// A numbered device behind a watching platform, so that each result tells whose reply it
// was and each transfer is counted.
struct Watched {
    explicit Watched(std::chrono::milliseconds timeout = 40ms) : sim(Numbered()), watch(sim), device(watch) {
        sim.SetTimeout(timeout);
        std::uint8_t status = 0xEE;
        connected = device.ConnectDevice(0, &status) && status == 0;
        sim.Device(0).Script({});  // numbering starts at the first command after connecting
    }
    static SimDeviceConfig Numbered() {
        SimDeviceConfig c;
        c.numberReplies = true;
        return c;
    }
    // The number the reply carried, or -1 when the command failed.
    int Temperature() {
        std::int32_t t1 = -1, t2 = -1, t3 = -1;
        return device.GetTemperature(&t1, &t2, &t3) ? t1 : -1;
    }

    SimPlatform sim;
    WatchingPlatform watch;
    HalvoDevice device;
    bool connected = false;
};

TEST(Recovery, HealthyCommandsAreOneWriteAndOneReadEach) {
    Watched w;
    ASSERT_TRUE(w.connected);
    const int writes = w.watch.Calls("WritePipe"), reads = w.watch.Calls("ReadPipe");
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(w.Temperature(), i);
    EXPECT_EQ(w.watch.Calls("WritePipe") - writes, 100);
    EXPECT_EQ(w.watch.Calls("ReadPipe") - reads, 100);
    EXPECT_EQ(w.watch.Calls("DrainPipe"), 0);
    EXPECT_EQ(w.watch.Calls("ClearHalt"), 0);
}

// The fault as users met it: one reply late by half the time-out again, then a reading every
// tenth of the time-out, as a monitor does. The late reply costs its own command only: every
// result after it is the command's own.
TEST(Recovery, ALateReplyCostsItsOwnCommandOnlyInALoopOfOneCommand) {
    Watched w(100ms);
    ASSERT_TRUE(w.connected);
    w.sim.Device(0).Script({SimPlan(SimPlan::Answer, 150ms)});
    const int first = w.Temperature();  // gives up, unless a loaded machine started its read late
    EXPECT_TRUE(first == -1 || first == 1);
    for (int n = 2; n <= 13; ++n) {
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(w.Temperature(), n) << "command " << n;
    }
    EXPECT_FALSE(w.watch.PairingBroken());
}

// One resync after a fault, and then none: a healthy device pays nothing once back in step,
// and being in step does not wear off with time.
TEST(Recovery, OneResyncAfterAFaultAndNoneAfterIt) {
    Watched w(20ms);
    ASSERT_TRUE(w.connected);
    w.sim.Device(0).Script({SimPlan(SimPlan::Silent)});
    EXPECT_EQ(w.Temperature(), -1);
    const int writes = w.watch.Calls("WritePipe");
    EXPECT_EQ(w.Temperature(), 2);
    EXPECT_EQ(w.watch.Calls("WritePipe") - writes, 2);  // the resync's command, then its own
    EXPECT_EQ(w.watch.Calls("DrainPipe"), 1);
    for (int i = 0; i < 20; ++i) w.Temperature();
    std::this_thread::sleep_for(300ms);
    w.Temperature();
    EXPECT_EQ(w.watch.Calls("DrainPipe"), 1);
    EXPECT_EQ(w.watch.Calls("WritePipe") - writes, 2 + 21);
}

// A driver that faults inside the write after the command reached the device: the reply comes
// all the same, and the next command must not take it for its own.
class FaultingFirstWrite : public HalvoInterface::platform::PlatformDecorator {
public:
    using PlatformDecorator::PlatformDecorator;
    HalvoInterface::platform::TransferResult WritePipe(HalvoInterface::platform::InterfaceHandle iface,
                                                       std::uint8_t pipe, const std::uint8_t* data,
                                                       std::size_t length) override {
        const HalvoInterface::platform::TransferResult written = PlatformDecorator::WritePipe(iface, pipe, data, length);
        if (faultNext && data[0] == 0xD6) {
            faultNext = false;
            return {HalvoInterface::platform::Outcome::AccessViolation, 0};
        }
        return written;
    }
    bool faultNext = false;
};

TEST(Recovery, AFaultInTheWriteIsFollowedByAResync) {
    SimPlatform sim(Watched::Numbered());
    sim.SetTimeout(40ms);
    FaultingFirstWrite faulting(sim);
    HalvoDevice device(faulting);
    std::uint8_t status = 0xEE;
    ASSERT_TRUE(device.ConnectDevice(0, &status));
    sim.Device(0).Script({});
    faulting.faultNext = true;
    std::int32_t t1 = -1, t2 = -1, t3 = -1;
    EXPECT_FALSE(device.GetTemperature(&t1, &t2, &t3));
    EXPECT_EQ(device.LastFailure().kind, FailureKind::AccessViolation);
    EXPECT_TRUE(device.GetTemperature(&t1, &t2, &t3));
    EXPECT_EQ(t1, 2) << "the first command's reply was taken for the second's";
}

TEST(Recovery, AHaltedPipeIsClearedOnceAndTheNextCommandWorks) {
    Watched w;
    ASSERT_TRUE(w.connected);
    w.sim.Device(0).Script({SimPlan(SimPlan::StallIn)});
    EXPECT_EQ(w.Temperature(), -1);
    EXPECT_EQ(w.device.LastFailure().kind, FailureKind::PipeHalted);
    EXPECT_EQ(w.watch.Calls("ClearHalt"), 1);
    EXPECT_EQ(w.Temperature(), 2);
    EXPECT_EQ(w.watch.Calls("ClearHalt"), 1);
}

struct ReasonRow {
    const char* what;
    std::function<void(SimBench&)> prepare;  // on a connected bench
    std::function<bool(HalvoDevice&)> call;
    Failure expected;
};

bool Temperature(HalvoDevice& d) {
    std::int32_t t = 0;
    return d.GetTemperature(&t, &t, &t);
}

TEST(FailureReason, EachFailedCallSaysWhy) {
    const ReasonRow rows[] = {
        {"healthy", [](SimBench&) {}, Temperature, {FailureKind::None, 0}},
        {"silent",
         [](SimBench& b) { Reconfigure(b.dev(), [](SimDeviceConfig& c) { c.silent.insert(0xD6); }); },
         Temperature,
         {FailureKind::Timeout, 50}},
        {"wrong code",
         [](SimBench& b) { Reply(b.dev(), 0xD6, "D9 01"); },
         Temperature,
         {FailureKind::WrongReplyCode, 0xD9}},
        {"empty",
         [](SimBench& b) { Reconfigure(b.dev(), [](SimDeviceConfig& c) { c.shortReplies[0xD6] = 0; }); },
         Temperature,
         {FailureKind::ShortReply, 0}},
        {"fault in the driver",
         [](SimBench& b) {
             Reconfigure(b.dev(), [](SimDeviceConfig& c) { c.accessViolation.insert(0xD6); });
         },
         Temperature,
         {FailureKind::AccessViolation, 0}},
        {"halted",
         [](SimBench& b) { Reconfigure(b.dev(), [](SimDeviceConfig& c) { c.stall.insert(0xD6); }); },
         Temperature,
         {FailureKind::PipeHalted, 0}},
        {"unplugged", [](SimBench& b) { b.dev().Unplug(); }, Temperature, {FailureKind::DeviceGone, 0}},
        {"disconnected",
         [](SimBench& b) { b.device.DisconnectDevice(); },
         Temperature,
         {FailureKind::NotConnected, 0}},
        {"null out-parameter",
         [](SimBench&) {},
         [](HalvoDevice& d) { return d.GetExternalInput(nullptr); },
         {FailureKind::InvalidArgument, 0}},
        {"not this kind of device",
         [](SimBench& b) { Reconfigure(b.dev(), [](SimDeviceConfig& c) { c.line = 0x42; }); },
         [](HalvoDevice& d) {
             std::uint8_t status = 0;
             return d.ConnectDevice(0, &status);
         },
         {FailureKind::WrongReply, 0}},
    };
    for (const ReasonRow& row : rows) {
        SimBench bench;
        ASSERT_TRUE(bench.Connect()) << row.what;
        row.prepare(bench);
        const bool ok = row.call(bench.device);
        const Failure why = bench.device.LastFailure();
        EXPECT_EQ(ok, row.expected.kind == FailureKind::None) << row.what;
        EXPECT_EQ(why.kind, row.expected.kind) << row.what << ": " << HalvoInterface::DescribeFailure(why);
        EXPECT_EQ(why.detail, row.expected.detail) << row.what;
        EXPECT_FALSE(HalvoInterface::DescribeFailure(why).empty());
    }
}

TEST(FailureReason, EachThreadLearnsTheReasonOfItsOwnCall) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    Reconfigure(bench.dev(), [](SimDeviceConfig& c) { c.silent.insert(0xD6); });
    std::atomic<int> wrong{0};
    auto silentReader = [&] {
        for (int i = 0; i < 5; ++i) {
            std::int32_t t = 0;
            if (bench.device.GetTemperature(&t, &t, &t) ||
                bench.device.LastFailure().kind != FailureKind::Timeout)
                ++wrong;
        }
    };
    auto healthyWriter = [&] {
        for (int i = 0; i < 200; ++i)
            if (!bench.device.DeviceON() || bench.device.LastFailure().kind != FailureKind::None) ++wrong;
    };
    std::thread a(silentReader), b(healthyWriter), c(healthyWriter);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong.load(), 0);
    // A thread that never called reads "none".
    std::thread([&] { EXPECT_EQ(bench.device.LastFailure().kind, FailureKind::None); }).join();
}

}  // namespace

namespace {

// A time-out far longer than any device takes (here over two centuries) still gives the
// resync a deadline the clock can hold, and the exchange recovers as with any other.
TEST(Recovery, AnEndlessTimeOutStillRecovers) {
    Watched w(std::chrono::hours(2000000));
    ASSERT_TRUE(w.connected);
    w.sim.Device(0).Script({SimPlan(SimPlan::Unsolicited)});
    EXPECT_EQ(w.Temperature(), -1);  // a reply to no command first: wrong code
    EXPECT_EQ(w.Temperature(), 2);   // the resync threw the first command's own reply away
}

}  // namespace
