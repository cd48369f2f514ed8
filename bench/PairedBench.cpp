// The library's cost per command as a ratio measured in pairs: batches of raw exchanges and of
// GetTemperature alternate on one simulated device and on the very pipes the library holds, so
// that a drift of the machine's speed touches both sides of each ratio alike. Two benchmarks
// run apart drift by more than the library's own few nanoseconds.
#include "support/Rig.h"

#include <HalvoInterface/platform/PlatformDecorator.h>

#include <algorithm>
#include <vector>

namespace {

using namespace halvo_bench;
using HalvoInterface::platform::DeviceHandle;
using HalvoInterface::platform::InterfaceHandle;
using HalvoInterface::platform::Platform;
using HalvoInterface::platform::PlatformDecorator;

// Hands out the interface the library starts, for the raw side to use too. Both sides call
// through it, so both pay its forwarding.
class Capture : public PlatformDecorator {
public:
    using PlatformDecorator::PlatformDecorator;
    int StartInterface(DeviceHandle device, InterfaceHandle* iface) override {
        const int started = Inner().StartInterface(device, iface);
        if (started == 1) held = *iface;
        return started;
    }
    InterfaceHandle held = nullptr;
};

constexpr int kBatch = 256;

double Median(std::vector<double>& values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Each iteration is one pair: a batch of raw exchanges and a batch of commands, in turns
// first, so that neither side always runs on a warmer cache.
void BM_Paired_GetTemperature_Over_Raw(benchmark::State& state) {
    SimPlatform sim{SimDeviceConfig()};
    Capture capture(sim);
    HalvoDevice device(capture);
    if (!Connect(device) || capture.held == nullptr) {
        state.SkipWithError("cannot connect to the simulated device");
        return;
    }
    const std::chrono::milliseconds timeout = capture.Timeout();
    std::array<std::uint8_t, 64> command{};
    command[0] = 0xD6;
    std::array<std::uint8_t, 64> reply{};
    std::int64_t failures = 0;
    auto raw = [&] {
        for (int i = 0; i < kBatch; ++i) {
            capture.WritePipe(capture.held, 0x01, command.data(), command.size());
            const auto read = capture.ReadPipe(capture.held, 0x81, reply.data(), reply.size(), timeout);
            benchmark::DoNotOptimize(reply);
            if (read.transferred != reply.size() || reply[0] != 0xD7) ++failures;
        }
    };
    auto library = [&] {
        for (int i = 0; i < kBatch; ++i) {
            std::int32_t t1 = 0, t2 = 0, t3 = 0;
            if (!device.GetTemperature(&t1, &t2, &t3)) ++failures;
            benchmark::DoNotOptimize(t1);
            benchmark::DoNotOptimize(t2);
            benchmark::DoNotOptimize(t3);
        }
    };
    std::vector<double> ratios;
    ratios.reserve(1 << 16);
    bool rawFirst = true;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        if (rawFirst) raw(); else library();
        const Clock::time_point b = Clock::now();
        if (rawFirst) library(); else raw();
        const Clock::time_point c = Clock::now();
        const double first = std::chrono::duration<double>(b - a).count();
        const double second = std::chrono::duration<double>(c - b).count();
        if (ratios.size() < ratios.capacity()) ratios.push_back(rawFirst ? second / first : first / second);
        rawFirst = !rawFirst;
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["pairs"] = static_cast<double>(ratios.size());
    RequireNoFailures(state, failures, "an exchange failed");
}
BENCHMARK(BM_Paired_GetTemperature_Over_Raw);

}  // namespace
