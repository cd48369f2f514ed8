// Threads through real libusb: commands of one object never interleave on the pipes and
// each decodes its own reply; objects on different devices run side by side.
#include "UsbBench.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace halvo_test;

namespace {

TEST(LibusbConcurrency, ThreadsOnOneObjectEachGetTheirOwnReply) {
    UsbBench bench;
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    HalvoDevice& device = c.device;
    std::uint8_t protect = 0;
    ASSERT_TRUE(device.SetMainValue(4242, true, &protect));

    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                bool right = false;
                if ((t + i) % 3 == 0) {
                    std::int32_t t1 = 0, t2 = 0, t3 = 0;
                    right = device.GetTemperature(&t1, &t2, &t3) && t1 == 10000 && t2 == 65535 && t3 == 0;
                } else if ((t + i) % 3 == 1) {
                    std::int32_t value = 0;
                    bool set = false;
                    std::uint8_t p = 0xEE;
                    right = device.GetWriteValue(&value, &set, &p) && value == 4242 && set;
                } else {
                    right = device.DeviceON();
                }
                if (!right) ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(c.watch.PairingBroken());
    EXPECT_EQ(bench.dev().Commands().size(), 3u + kThreads * kRounds);
    EXPECT_TRUE(device.DisconnectDevice());
}

// Lets threads through one at a time, then all together: each waits in Arrive() until every
// one has arrived.
class Turns {
public:
    explicit Turns(int threads) : left(threads) {}
    std::unique_lock<std::mutex> Mine() { return std::unique_lock<std::mutex>(turn); }
    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex);
        if (--left == 0) arrived.notify_all();
        arrived.wait(lock, [this] { return left == 0; });
    }

private:
    std::mutex turn;
    std::mutex mutex;
    std::condition_variable arrived;
    int left;
};

// On one platform (one libusb context) or each on its own. Each object connects in its own
// thread, but not at the same moment as the other: the preload library under the emulated
// devices loses one of two simultaneous opens (see UsbEmulator.h). Their commands then run
// side by side.
class TwoDevices : public ::testing::TestWithParam<bool> {};

TEST_P(TwoDevices, ObjectsInTwoThreadsBothFinish) {
    const bool ownPlatforms = GetParam();
    UsbBench bench({PluggedAt(1, {1}), PluggedAt(1, {2})});
    LibusbPlatform second(200ms);
    constexpr int kRounds = 100;
    std::atomic<int> failed{0};
    Turns turns(2);
    auto run = [&](LibusbPlatform* platform, std::int32_t index) {
        std::unique_lock<std::mutex> mine = turns.Mine();
        Connected c(*platform, index);
        mine.unlock();
        turns.Arrive();
        if (!c.connected) ++failed;
        for (int i = 0; i < kRounds && c.connected; ++i) {
            std::int32_t t1 = 0, t2 = 0, t3 = 0;
            if (!c.device.GetTemperature(&t1, &t2, &t3)) ++failed;
        }
        if (!c.device.DisconnectDevice()) ++failed;
    };
    std::thread first(run, bench.platform.get(), 0);
    std::thread other(run, ownPlatforms ? &second : bench.platform.get(), 1);
    first.join();
    other.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(bench.dev(0).Commands().size(), 2u + kRounds);
    EXPECT_EQ(bench.dev(1).Commands().size(), 2u + kRounds);
}

INSTANTIATE_TEST_SUITE_P(Platforms, TwoDevices, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OwnPlatforms" : "SharedPlatform");
                         });

}  // namespace
