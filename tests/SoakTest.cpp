// Long runs, bounded for CI: sixteen threads on one object while faults come and go at
// random, and a hundred thousand connections that must leave nothing behind.
//
//   HALVO_SOAK_SEED=N      replays the fault sequence of seed N (every run prints its seed)
//   HALVO_SOAK_EPISODES=N  fault episodes of the threaded soak
//   HALVO_SOAK_CYCLES=N    connect/disconnect cycles
#include "support/AllocationCount.h"
#include "support/SimFixture.h"
#include "support/WatchingPlatform.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

using namespace halvo_test;
using HalvoInterface::platform::SimReleaseFault;

#ifndef HALVO_SOAK_EPISODES
#define HALVO_SOAK_EPISODES 400
#endif
#ifndef HALVO_SOAK_CYCLES
#define HALVO_SOAK_CYCLES 100000
#endif

namespace {

using namespace std::chrono_literals;

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Many callers at a time, or one alone: the commands pass it together, while a connection or
// a disconnection, which must not overlap them, waits until it has the object to itself.
class Gate {
public:
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !closed; });
        ++inside;
    }
    void Leave() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--inside == 0) changed.notify_all();
    }
    void Close() {
        std::unique_lock<std::mutex> lock(mutex);
        closed = true;
        changed.wait(lock, [&] { return inside == 0; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool closed = false;
};

constexpr int kThreads = 16;
constexpr std::chrono::milliseconds kLongestDelay{40};
constexpr std::uint8_t kCodes[] = {0xD0, 0xD2, 0xD4, 0xD6, 0xD8};
const std::array<std::int32_t, 3> kReadings{{10000, 65535, 0}};

// The faults of one episode, by name, as the closing note counts them.
enum Fault {
    Silent,
    Short,
    WrongCode,
    AccessViolation,
    Delay,
    Stall,
    Unplug,
    Restart,
    CloseFails,
    FreeFails,
    kFaults
};
const char* const kFaultNames[kFaults] = {"silent", "short",  "wrong code", "access violation", "delay",
                                          "stall",  "unplug", "restart",    "close fails",      "free fails"};

struct Tally {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> clean{0};        // calls that ran wholly between faults
    std::atomic<std::uint64_t> failed{0};       // calls that returned false
    std::atomic<std::uint64_t> cleanFailed{0};  // of those, calls that ran between faults
    std::atomic<std::uint64_t> wrongReply{0};   // a true result with another call's data
    // A true result with the data of a call whose reply came late, during a fault: the one
    // result a late reply of the same code may cost. Bounded, never between faults.
    std::atomic<std::uint64_t> lateTaken{0};
};

class ThreadedSoak {
public:
    explicit ThreadedSoak(std::uint64_t seed) : seed(seed), sim(Healthy()), watch(sim), device(watch) {
        sim.SetTimeout(20ms);
    }

    static SimDeviceConfig Healthy() {
        SimDeviceConfig c;
        c.echo = true;
        c.restartDelay = 5ms;
        return c;
    }

    bool Connect() {
        std::uint8_t status = 0xEE;
        return device.ConnectDevice(0, &status) && status == 0;
    }

    void Run(std::uint64_t episodes) {
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) workers.emplace_back([this, t] { Work(t); });
        Inject(episodes);
        stop = true;
        for (std::thread& w : workers) w.join();
    }

    const Tally& Counts() const { return tally; }
    const std::array<std::uint64_t, kFaults>& Injected() const { return injected; }
    std::uint64_t BrokenRecoveries() const { return brokenRecoveries; }

    std::uint64_t seed;
    SimPlatform sim;
    WatchingPlatform watch;
    HalvoDevice device;

private:
    // What one call returned, and whether what it delivered can be its own answer: exactly
    // what a healthy device says, or at least what a fault could have made of it.
    struct Verdict {
        bool ok;
        bool plausible = true;
        bool exact = true;
    };

    // A worker: random commands, every one judged. A call that began and ended in the same
    // fault-free epoch must succeed exactly; any call that succeeds must carry its own answer.
    void Work(int thread) {
        std::mt19937_64 random(seed * 31 + static_cast<std::uint64_t>(thread));
        for (std::uint32_t n = 0; !stop; ++n) {
            gate.Enter();
            const std::uint64_t before = epoch.load();
            const Verdict v = Call(thread, n, random());
            const bool clean = before % 2 == 0 && epoch.load() == before;
            gate.Leave();
            ++tally.calls;
            if (clean) ++tally.clean;
            if (!v.ok) ++tally.failed;
            if (!v.ok && clean) ++tally.cleanFailed;
            if (v.ok && clean && !(v.plausible && v.exact)) ++tally.wrongReply;
            if (v.ok && !clean && !v.plausible) ++tally.lateTaken;
        }
    }

    Verdict Call(int thread, std::uint32_t n, std::uint64_t pick) {
        switch (pick % 8) {
            case 0: return {device.DeviceON()};
            case 1: return {device.DeviceOFF()};
            case 2: return {device.EnableProtect()};
            case 3: return {device.DisableProtect()};
            case 4: {
                // The low byte comes back as the protection state: never 0, different per thread.
                const auto low = static_cast<std::uint8_t>(1 + (thread * 16 + n) % 255);
                const auto value = static_cast<std::int32_t>((thread + 1) << 24 | (n & 0xFFFF) << 8 | low);
                std::uint8_t protect = 0;
                const bool ok = device.SetMainValue(value, (pick >> 8) % 2 == 0, &protect);
                return {ok, protect == low, protect == low};
            }
            case 5: {
                std::int32_t value = 0;
                bool set = false;
                std::uint8_t protect = 0xEE;
                const bool ok = device.GetWriteValue(&value, &set, &protect);
                // Only a value some thread wrote, as it wrote it.
                const auto writer = static_cast<std::uint32_t>(value) >> 24;
                const bool own =
                    protect <= 1 && (!set || (writer >= 1 && writer <= kThreads && (value & 0xFF) != 0));
                return {ok, own, own};
            }
            case 6: {
                std::array<std::int32_t, 3> t{{-1, -1, -1}};
                const bool ok = device.GetTemperature(&t[0], &t[1], &t[2]);
                Verdict v{ok};
                for (std::size_t i = 0; i < t.size(); ++i) {
                    v.exact = v.exact && t[i] == kReadings[i];
                    v.plausible = v.plausible && (t[i] == kReadings[i] || t[i] == 0);  // cut short
                }
                return v;
            }
            default: {
                bool input = false;
                const bool ok = device.GetExternalInput(&input);
                return {ok, true, input};
            }
        }
    }

    // Clean stretch, fault, clean stretch, ...: each fault lasts a moment, or for those that
    // take the device away, until the object has been connected again.
    void Inject(std::uint64_t episodes) {
        std::mt19937_64 random(seed);
        for (std::uint64_t e = 0; e < episodes; ++e) {
            // A stretch without faults: long enough for every thread to get a call through.
            const std::uint64_t until = tally.calls.load() + 2 * kThreads;
            while (tally.calls.load() < until) std::this_thread::sleep_for(50us);

            const auto fault = static_cast<Fault>(random() % kFaults);
            const std::uint8_t code = kCodes[random() % std::size(kCodes)];
            const auto moment = std::chrono::microseconds(100 + random() % 2000);
            ++injected[fault];
            switch (fault) {
                case Silent: Briefly(moment, [&](SimDeviceConfig& c) { c.silent.insert(code); }); break;
                case Short:
                    // Cut between fields, so that each reading is whole or missing (0).
                    Briefly(moment,
                            [&](SimDeviceConfig& c) { c.shortReplies[0xD6] = 1 + 2 * (random() % 4); });
                    break;
                case WrongCode:
                    Briefly(moment, [&](SimDeviceConfig& c) {
                        c.replies[code] = {static_cast<std::uint8_t>(code + 3)};
                    });
                    break;
                case AccessViolation:
                    Briefly(moment, [&](SimDeviceConfig& c) { c.accessViolation.insert(code); });
                    break;
                case Delay:
                    // A slow reply holds back those behind it: the fault lasts until the device
                    // has caught up.
                    Briefly(
                        moment,
                        [&](SimDeviceConfig& c) {
                            c.replyDelay[code] = std::chrono::milliseconds(random() % 40);
                        },
                        kLongestDelay);
                    break;
                case Stall:
                    ++epoch;
                    sim.Device(0).HoldReplies(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
                    sim.Device(0).HoldReplies(false);
                    ++epoch;
                    break;
                case Unplug:
                    ++epoch;
                    sim.Device(0).Unplug();
                    std::this_thread::sleep_for(moment);
                    Alone([&] {
                        sim.Device(0).Replug();
                        return device.DisconnectDevice() && Connect();
                    });
                    break;
                case Restart: Alone([&] { return device.DeviceRestart() && ConnectWithin(2s); }); break;
                case CloseFails:
                case FreeFails:
                    Alone([&] {
                        Reconfigure(sim.Device(0), [&](SimDeviceConfig& c) {
                            (fault == CloseFails ? c.faults.close : c.faults.free) =
                                random() % 2 ? SimReleaseFault::Fail : SimReleaseFault::AccessViolation;
                        });
                        const bool refused = !device.DisconnectDevice();
                        sim.Device(0).SetConfig(Healthy());
                        return refused && device.DisconnectDevice() && Connect();
                    });
                    break;
                case kFaults: break;
            }
        }
    }

    template <typename Change>
    void Briefly(std::chrono::microseconds moment, Change change,
                 std::chrono::milliseconds catchUp = std::chrono::milliseconds(0)) {
        ++epoch;
        Reconfigure(sim.Device(0), change);
        std::this_thread::sleep_for(moment);
        sim.Device(0).SetConfig(Healthy());
        std::this_thread::sleep_for(catchUp);
        ++epoch;
    }

    // Runs `reconnect` while no command runs; it must bring the object back connected.
    template <typename Reconnect>
    void Alone(Reconnect reconnect) {
        gate.Close();
        if (epoch % 2 == 0) ++epoch;
        if (!reconnect() || sim.LiveHandles() != 2) ++brokenRecoveries;
        ++epoch;
        gate.Open();
    }

    bool ConnectWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Connect()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);  // the device is still away
        }
        return true;
    }

    Gate gate;
    std::atomic<std::uint64_t> epoch{0};  // odd while a fault is in force
    std::atomic<bool> stop{false};
    Tally tally;
    std::array<std::uint64_t, kFaults> injected{};
    std::uint64_t brokenRecoveries = 0;
};

TEST(Soak, SixteenThreadsMixCommandsWhileFaultsComeAndGo) {
    const std::uint64_t seed = Setting("HALVO_SOAK_SEED", std::random_device{}());
    const std::uint64_t episodes = Setting("HALVO_SOAK_EPISODES", HALVO_SOAK_EPISODES);
    std::printf("soak seed %llu (HALVO_SOAK_SEED=%llu replays its faults)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    ThreadedSoak soak(seed);
    ASSERT_TRUE(soak.Connect());
    soak.Run(episodes);

    const Tally& n = soak.Counts();
    std::printf(
        "soak: %llu calls by %d threads, %llu of them between faults; %llu failed (%llu between faults);",
        static_cast<unsigned long long>(n.calls.load()), kThreads,
        static_cast<unsigned long long>(n.clean.load()), static_cast<unsigned long long>(n.failed.load()),
        static_cast<unsigned long long>(n.cleanFailed.load()));
    std::printf(" %llu faults:", static_cast<unsigned long long>(episodes));
    for (int f = 0; f < kFaults; ++f)
        std::printf(" %s %llu%s", kFaultNames[f], static_cast<unsigned long long>(soak.Injected()[f]),
                    f + 1 < kFaults ? "," : "\n");
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::printf("soak: %llu results taken from a late reply during a fault\n",
                static_cast<unsigned long long>(n.lateTaken.load()));
    EXPECT_EQ(n.wrongReply.load(), 0u);
    EXPECT_LE(n.lateTaken.load(), (soak.Injected()[Delay] + soak.Injected()[Stall]) * kThreads);
    EXPECT_EQ(n.cleanFailed.load(), 0u);
    EXPECT_GE(n.clean.load(), episodes * kThreads);
    EXPECT_EQ(soak.BrokenRecoveries(), 0u);
    EXPECT_FALSE(soak.watch.PairingBroken());
    EXPECT_FALSE(soak.watch.ReleasedUnknown());
    EXPECT_TRUE(soak.device.DisconnectDevice());
    EXPECT_EQ(soak.sim.LiveHandles(), 0u);
    EXPECT_EQ(soak.sim.LiveDeviceSets(), 0u);
}

TEST(Soak, HundredThousandConnectionsLeaveNothingBehind) {
    const std::uint64_t cycles = Setting("HALVO_SOAK_CYCLES", HALVO_SOAK_CYCLES);
    SimPlatform sim;
    sim.AddDevice();
    HalvoDevice device(sim);
    auto cycle = [&] {
        std::uint8_t status = 0xEE;
        const bool connected = device.ConnectDevice(0, &status) && status == 0;
        return device.DisconnectDevice() && connected;
    };
    // The first cycles settle what is made once (the platform's sets, the allocator's pools).
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(cycle());
    const Allocations before = LiveAllocations();
    std::uint8_t status = 0xEE;
    ASSERT_TRUE(device.ConnectDevice(0, &status));
    // Whether the count sees the library's allocations: not where the library is a DLL with
    // an operator new of its own (Windows); there only the handles are counted.
    const bool counted = LiveAllocations().blocks > before.blocks;
    ASSERT_TRUE(device.DisconnectDevice());
    const std::int64_t residentBefore = ResidentBytes();
    std::uint64_t failed = 0;
    for (std::uint64_t i = 0; i < cycles; ++i)
        if (!cycle()) ++failed;
    const Allocations after = LiveAllocations();
    std::printf(
        "soak: %llu connect/disconnect cycles; live allocations %lld blocks, %lld bytes before and %lld, "
        "%lld "
        "after; resident %lld KiB before, %lld KiB after\n",
        static_cast<unsigned long long>(cycles), static_cast<long long>(before.blocks),
        static_cast<long long>(before.bytes), static_cast<long long>(after.blocks),
        static_cast<long long>(after.bytes), static_cast<long long>(residentBefore / 1024),
        static_cast<long long>(ResidentBytes() / 1024));
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(sim.LiveHandles(), 0u);
    EXPECT_EQ(sim.LiveDeviceSets(), 0u);
    if (counted) {
        EXPECT_EQ(after, before);  // not one block more, not one byte
    } else {
        std::printf("soak: the library's allocations are not visible to this executable\n");
    }
}

}  // namespace
