// Threads on one object: exchanges never interleave and never take each other's reply,
// getters never wait on an exchange, and separate objects never wait for each other.
#include "support/SimFixture.h"
#include "support/WatchingPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>

using namespace halvo_test;

namespace {

using namespace std::chrono_literals;

// Polls once a millisecond until the condition holds, and returns false once the limit has passed.
// The condition is tested before the clock, so it is evaluated at least once even with a zero
// limit.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Concurrency, EightThreadsMixingCommandsEachGetTheirOwnReply) {
    SimDeviceConfig config;
    config.echo = true;  // the set-main-value reply carries the low byte of its own value
    SimPlatform sim(config);
    WatchingPlatform watch(sim);
    HalvoDevice device(watch);
    std::uint8_t status = 0;
    ASSERT_TRUE(device.ConnectDevice(0, &status));

    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    // Workers count their failures here, and the total is checked after they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The value differs by thread and round so that a reply meant for another thread
                // can be recognised. Thread 3 in round 7 sends 3007, or 0x0BBF, and must get back
                // 0xBF.
                const std::int32_t value = t * 1000 + i;
                std::uint8_t protect = 0;
                std::int32_t t1 = 0, t2 = 0, t3 = 0, v = 0;
                bool b = false;
                // Adding the thread number shifts the cycle, so neighbouring threads ask for
                // different commands in the same round.
                switch ((t + i) % 5) {
                    case 0:
                        if (!device.SetMainValue(value, false, &protect) || protect != (value & 0xFF))
                            ++wrong;
                        break;
                    case 1:
                        if (!device.GetTemperature(&t1, &t2, &t3) || t1 != 10000 || t2 != 65535 || t3 != 0)
                            ++wrong;
                        break;
                    case 2:
                        if (!device.DeviceON()) ++wrong;
                        break;
                    case 3:
                        if (!device.GetWriteValue(&v, &b, &protect)) ++wrong;
                        break;
                    case 4:
                        if (!device.GetExternalInput(&b) || !b) ++wrong;
                        break;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(watch.PairingBroken());
    // Connecting takes two exchanges and each round takes one: 2 + 8 * 400 = 3202. A lost or
    // repeated exchange changes the count.
    EXPECT_EQ(watch.Exchanges(), 2u + kThreads * kRounds);
}

TEST(Concurrency, GetterDuringConnectAndDisconnectSeesWholeValues) {
    SimPlatform sim;
    sim.AddDevice();
    HalvoDevice device(sim);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        // Each set holds the disconnected and the connected text of one getter. Anything else
        // would be a half-written value.
        const std::set<std::string> summaries{"No", "PROFI Inductance FULL HP 1.03"};
        const std::set<std::string> ids{"0", "305419896"};
        const std::set<std::string> times{"0h 0min", "2h 46min"};
        while (!stop) {
            // Each getter is judged alone. One may answer from before a connection and the next
            // from after it, because they are separate calls.
            if (!summaries.count(device.GetDeviceConnect()) || !ids.count(device.GetDeviceID()) ||
                !times.count(device.GetDeviceTime()))
                ++torn;
            ++reads;
        }
    });
    // Enough cycles that the reader overlaps many of them, however the threads are scheduled.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // Runs at least 300 cycles, then goes on until the reader has made 1000 passes or ten seconds
    // are over.
    for (int i = 0; i < 300 || (reads < 1000 && std::chrono::steady_clock::now() < limit); ++i) {
        std::uint8_t status = 0;
        ASSERT_TRUE(device.ConnectDevice(0, &status));
        ASSERT_TRUE(device.DisconnectDevice());
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Without this, a reader that hardly ran would let the torn check pass for lack of evidence.
    EXPECT_GE(reads.load(), 1000);
}

// Two connected objects on two devices, the first of which has stopped replying. The members are
// built before the constructor body runs, and sim is declared first so that it outlives both
// objects that refer to it.
struct StuckBench {
    StuckBench() {
        // Long enough that the held exchange is still waiting, not timed out, while the test makes
        // its checks.
        sim.SetTimeout(10s);
        sim.AddDevice();
        sim.AddDevice();
        std::uint8_t status = 0;
        EXPECT_TRUE(device.ConnectDevice(0, &status));
        EXPECT_TRUE(other.ConnectDevice(1, &status));
        // Replies are held back after both connections are made, since connecting needs replies
        // itself.
        sim.Device(0).HoldReplies(true);
    }
    SimPlatform sim;
    HalvoDevice device{sim};
    HalvoDevice other{sim};
};

TEST(Concurrency, CommandWaitsForAStuckExchangeButAGetterDoesNot) {
    StuckBench bench;
    auto stuck = std::async(std::launch::async, [&] {
        std::int32_t t1, t2, t3;
        return bench.device.GetTemperature(&t1, &t2, &t3);
    });
    // Two commands came from connecting, so the third shows that the temperature request has been
    // written and its exchange is in progress. Going on earlier could let the next command get in
    // first.
    ASSERT_TRUE(WaitFor([&] { return bench.sim.Device(0).CommandsReceived() == 3; }));

    // Getters answer while the exchange holds the lock.
    EXPECT_EQ(bench.device.GetDeviceName(), "Inductance");
    EXPECT_EQ(bench.device.GetDeviceID(), "305419896");

    auto waiting = std::async(std::launch::async, [&] { return bench.device.DeviceON(); });
    // A timeout is the wanted outcome: DeviceON must still be blocked after 100 ms.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(bench.sim.Device(0).CommandsReceived(), 3u);  // its write waits for the lock

    // Another object on another device is not held up.
    EXPECT_TRUE(bench.other.DeviceON());

    // Letting the reply through ends the first exchange, which frees the lock for the waiting
    // command. That command is the fourth one the device receives.
    bench.sim.Device(0).HoldReplies(false);
    EXPECT_TRUE(stuck.get());
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(bench.sim.Device(0).CommandsReceived(), 4u);
}

}  // namespace

// A thread that sends one command while others poll the same object gets its turn after the
// commands that were waiting before it, not after however many a poller manages to start
// again first: counted in commands, not in time.
TEST(Concurrency, OneCommandWaitsOnlyForThoseWaitingBeforeIt) {
    SimDeviceConfig config;
    config.replyDelay[0xD6] = 2ms;  // a device's pace: a hand-over is quicker than an exchange
    SimPlatform sim(config);
    HalvoDevice device(sim);
    std::uint8_t status = 0;
    ASSERT_TRUE(device.ConnectDevice(0, &status));

    constexpr int kPollers = 2;
    std::atomic<bool> stop{false};
    std::atomic<long> polled{0};
    std::vector<std::thread> pollers;
    for (int p = 0; p < kPollers; ++p) {
        pollers.emplace_back([&] {
            std::int32_t t1 = 0, t2 = 0, t3 = 0;
            while (!stop) {
                device.GetTemperature(&t1, &t2, &t3);
                ++polled;
            }
        });
    }
    ASSERT_TRUE(WaitFor([&] { return polled >= 5; }));
    long worst = 0;
    for (int round = 0; round < 20; ++round) {
        const long before = polled;
        std::int32_t t1 = 0, t2 = 0, t3 = 0;
        EXPECT_TRUE(device.GetTemperature(&t1, &t2, &t3));
        worst = std::max(worst, polled - before);
    }
    stop = true;
    for (std::thread& poller : pollers) poller.join();
    // The one in progress and each poller's waiting one at most, with one more for a poller
    // that counted a command finished just before the sample.
    EXPECT_LE(worst, kPollers + 2) << "pollers finished that many commands while one command waited";
}
