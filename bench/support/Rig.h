#ifndef HALVO_BENCH_RIG_H
#define HALVO_BENCH_RIG_H

#include "support/AllocationCounter.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// What the benchmarks share: connecting, and the counters every figure is read from.
namespace halvo_bench {

using HalvoInterface::HalvoDevice;
using HalvoInterface::platform::SimDevice;
using HalvoInterface::platform::SimDeviceConfig;
using HalvoInterface::platform::SimPlatform;
using Clock = std::chrono::steady_clock;

inline bool Connect(HalvoDevice& device, std::int32_t index = 0) {
    std::uint8_t status = 0xFF;
    return device.ConnectDevice(index, &status);
}

// One healthy simulated device (packet recording off, as by default) and one object
// connected to it.
struct ConnectedSim {
    ConnectedSim() : sim(SimDeviceConfig()), device(sim), connected(Connect(device)) {}

    SimPlatform sim;
    HalvoDevice device;
    bool connected;
};

// A benchmark whose commands failed measures nothing: it is reported as an error (after
// the loop, so that every thread of a run still reaches the framework's closing barrier).
inline void RequireNoFailures(benchmark::State& state, std::int64_t failures, const char* what) {
    if (failures != 0) state.SkipWithError(what);
}

// "allocs_per_command": heap allocations of the whole process while the loop ran, per
// iteration. Meaningful for single-threaded benchmarks.
class AllocationsPerCommand {
public:
    AllocationsPerCommand() : start(Allocations()) {}
    void Report(benchmark::State& state) const {
        state.counters["allocs_per_command"] = benchmark::Counter(
            static_cast<double>(Allocations() - start), benchmark::Counter::kAvgIterations);
    }

private:
    std::uint64_t start;
};

// "commands_per_second" of one thread over the wall-clock time of its loop; the framework
// sums counters over the threads of a run, which gives the run's throughput.
class Throughput {
public:
    Throughput() : start(Clock::now()) {}
    void Report(benchmark::State& state) const {
        const std::chrono::duration<double> wall = Clock::now() - start;
        state.counters["commands_per_second"] =
            static_cast<double>(state.iterations()) / wall.count();
    }

private:
    Clock::time_point start;
};

// The largest value any thread of a run saw, reported on thread 0 only (the others report
// 0, so the framework's sum is the maximum). One object serves one run.
class MaxAcrossThreads {
public:
    // Called by every thread of the run after its loop.
    void Report(benchmark::State& state, const char* counter, std::int64_t value) {
        std::int64_t seen = max.load();
        while (value > seen && !max.compare_exchange_weak(seen, value)) {
        }
        arrived.fetch_add(1);
        if (state.thread_index() != 0) {
            state.counters[counter] = 0;
            return;
        }
        while (arrived.load() < state.threads()) std::this_thread::yield();
        state.counters[counter] = static_cast<double>(max.load());
    }

private:
    std::atomic<std::int64_t> max{0};
    std::atomic<int> arrived{0};
};

}  // namespace halvo_bench

#endif
