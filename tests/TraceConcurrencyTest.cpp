// One tracer under objects on several threads: every line comes out whole, and none is lost.
#include "support/SimFixture.h"

#include <HalvoInterface/platform/TracingPlatform.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

using namespace halvo_test;
using HalvoInterface::platform::TracingPlatform;

namespace {

// Each thread drives its own HalvoDevice on its own simulated device, so the tracer and its one
// stream are what they share. The stream is read after the joins, when no thread writes to it.
TEST(TracingConcurrency, LinesOfParallelExchangesStayWhole) {
    constexpr int kDevices = 4;
    constexpr int kRounds = 200;
    SimPlatform sim;
    for (int i = 0; i < kDevices; ++i) sim.AddDevice();
    std::ostringstream out;
    TracingPlatform tracer(sim, out);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDevices; ++i) {
        threads.emplace_back([&tracer, i] {
            HalvoDevice device(tracer);
            std::uint8_t status = 0;
            if (!device.ConnectDevice(i, &status)) return;
            std::int32_t t = 0;
            for (int round = 0; round < kRounds; ++round) device.GetTemperature(&t, &t, &t);
            device.DisconnectDevice();
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Matches a full 64-byte exchange only: one byte plus 63 more. A time-out line, or two lines
    // run together, fails it.
    const std::regex line(R"((> |< )[0-9a-f]{2}( [0-9a-f]{2}){63})");
    std::istringstream in(out.str());
    std::size_t count = 0;
    for (std::string text; std::getline(in, text); ++count) ASSERT_TRUE(std::regex_match(text, line)) << text;
    // Connecting takes two exchanges and each exchange writes two lines: 4 * (2 + 200) * 2 = 1616.
    // A failed connect leaves the count short.
    EXPECT_EQ(count, static_cast<std::size_t>(kDevices * (2 + kRounds) * 2));
}

}  // namespace
