#ifndef HALVO_BENCH_RIG_H
#define HALVO_BENCH_RIG_H

#include "support/AllocationCounter.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <benchmark/benchmark.h>

#include <array>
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

// One simulated device (packet recording off, as by default) and one object connected to
// it.
struct ConnectedSim {
    explicit ConnectedSim(const SimDeviceConfig& config = SimDeviceConfig())
        : sim(config), device(sim), connected(Connect(device)) {}

    SimPlatform sim;
    HalvoDevice device;
    bool connected;
};

// One simulated device opened and started straight through the platform interface, and
// the readings command exchanged on it as a host without the library would do it: the
// baseline of every command figure.
class alignas(64) RawInterface {
public:
    RawInterface(SimPlatform& sim, std::size_t device) : platform(sim), timeout(sim.Timeout()) {
        command[0] = kReadings;
        const std::u16string path = sim.Device(device).Path();
        const HalvoInterface::platform::OpenResult opened = platform.OpenPath(path.c_str());
        if (opened.lastError != 0) return;
        handle = opened.handle;
        if (platform.StartInterface(handle, &iface) != 1) iface = nullptr;
    }
    ~RawInterface() {
        if (iface) platform.FreeInterface(iface);
        if (handle) platform.CloseDevice(handle);
    }
    RawInterface(const RawInterface&) = delete;
    RawInterface& operator=(const RawInterface&) = delete;

    bool Started() const { return iface != nullptr; }

    // One 64-byte write and read; true when the reply is the readings' one.
    bool Exchange() {
        platform.WritePipe(iface, kPipeOut, command.data(), command.size());
        const HalvoInterface::platform::TransferResult read =
            platform.ReadPipe(iface, kPipeIn, reply.data(), reply.size(), timeout);
        benchmark::DoNotOptimize(reply);
        return read.transferred == reply.size() && reply[0] == kReadings + 1;
    }

private:
    static constexpr std::uint8_t kPipeOut = 0x01;
    static constexpr std::uint8_t kPipeIn = 0x81;
    static constexpr std::uint8_t kReadings = 0xD6;

    HalvoInterface::platform::Platform& platform;  // called as the library calls it
    std::chrono::milliseconds timeout;
    HalvoInterface::platform::DeviceHandle handle = nullptr;
    HalvoInterface::platform::InterfaceHandle iface = nullptr;
    std::array<std::uint8_t, 64> command{};
    std::array<std::uint8_t, 64> reply{};
};

// A benchmark whose commands failed measures nothing: it is reported as an error (after
// the loop, so that every thread of a run still reaches the framework's closing barrier).
inline void RequireNoFailures(benchmark::State& state, std::int64_t failures, const char* what) {
    if (failures != 0) state.SkipWithError(what);
}

// Heap allocations of the whole process while the loop ran, per iteration, as the counter
// "allocs_per_command" (or another name). Meaningful for single-threaded benchmarks.
class AllocationsPerCommand {
public:
    explicit AllocationsPerCommand(const char* counter = "allocs_per_command")
        : counter(counter), start(Allocations()) {}
    void Report(benchmark::State& state) const {
        state.counters[counter] = benchmark::Counter(static_cast<double>(Allocations() - start),
                                                     benchmark::Counter::kAvgIterations);
    }

private:
    const char* counter;
    std::uint64_t start;
};

// "commands_per_second" of one thread over the wall-clock time of its loop; the framework
// sums counters over the threads of a run, which gives the run's throughput.
class Throughput {
public:
    Throughput() : start(Clock::now()) {}
    void Report(benchmark::State& state) const {
        const std::chrono::duration<double> wall = Clock::now() - start;
        state.counters["commands_per_second"] = static_cast<double>(state.iterations()) / wall.count();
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
