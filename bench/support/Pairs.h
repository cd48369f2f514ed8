#ifndef HALVO_BENCH_PAIRS_H
#define HALVO_BENCH_PAIRS_H

#include <HalvoInterface/platform/PlatformDecorator.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// Ratios measured in pairs: a batch of one side, then a batch of the other, in turns first, so
// that a drift of the machine's (or an emulation's) speed touches both sides of each ratio
// alike. Two benchmarks run apart may drift by more than the library's own cost, which is the
// figure the ratio is for.
namespace halvo_bench {

// Hands out the interface the library starts, so that the raw side runs on the very pipes the
// library holds (a device takes one open at a time). Both sides call through it, so both pay
// its forwarding.
class Capture : public HalvoInterface::platform::PlatformDecorator {
public:
    using PlatformDecorator::PlatformDecorator;
    int StartInterface(HalvoInterface::platform::DeviceHandle device,
                       HalvoInterface::platform::InterfaceHandle* iface) override {
        const int started = Inner().StartInterface(device, iface);
        if (started == 1) held = *iface;
        return started;
    }
    // The inner platform's own exchange, so that the library's side runs as it would alone.
    HalvoInterface::platform::ExchangeResult Exchange(HalvoInterface::platform::InterfaceHandle iface,
                                                      std::uint8_t outPipe, const std::uint8_t* command,
                                                      std::size_t commandLength, std::uint8_t inPipe,
                                                      std::uint8_t* reply, std::size_t replyLength,
                                                      std::chrono::milliseconds timeout) override {
        return Inner().Exchange(iface, outPipe, command, commandLength, inPipe, reply, replyLength, timeout);
    }
    HalvoInterface::platform::InterfaceHandle held = nullptr;
};

// Each iteration runs one pair and keeps the ratio top / bottom of their times; the median of
// the pairs becomes the counter "ratio".
template <typename Top, typename Bottom>
void MeasurePairs(benchmark::State& state, Top top, Bottom bottom) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    ratios.reserve(1 << 16);
    bool bottomFirst = true;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        if (bottomFirst)
            bottom();
        else
            top();
        const Clock::time_point b = Clock::now();
        if (bottomFirst)
            top();
        else
            bottom();
        const Clock::time_point c = Clock::now();
        const double first = std::chrono::duration<double>(b - a).count();
        const double second = std::chrono::duration<double>(c - b).count();
        if (ratios.size() < ratios.capacity())
            ratios.push_back(bottomFirst ? second / first : first / second);
        bottomFirst = !bottomFirst;
    }
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                         ratios.end());
        state.counters["ratio"] = ratios[ratios.size() / 2];
    }
    state.counters["pairs"] = static_cast<double>(ratios.size());
}

}  // namespace halvo_bench

#endif
