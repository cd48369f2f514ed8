// Threads: many on one object (they queue on its exchange lock), and one per object, each
// object with its own simulated device (they must not wait for each other).
#include "support/Rig.h"

#include <memory>
#include <vector>

namespace {

using namespace halvo_bench;

void OneToEightThreads(benchmark::internal::Benchmark* benchmark) {
    benchmark->Threads(1)->Threads(2)->Threads(4)->Threads(8);
}

// The scaling figures compare runs of different thread counts, so each run lasts long enough
// for its threads to settle: a short run ends while they still start up and contend, and
// then shows less scaling than the library has.
void OneToEightThreadsLong(benchmark::internal::Benchmark* benchmark) {
    OneToEightThreads(benchmark);
    benchmark->MinTime(0.5);
}

bool Command(HalvoDevice& device) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    return device.GetTemperature(&t1, &t2, &t3);
}

// The framework starts the threads of a run only after Setup, and hands it no place of
// ours: the rig of the run in progress lives here.
struct ContendedRig {
    explicit ContendedRig(const SimDeviceConfig& config) : sim(config) {}
    ConnectedSim sim;
    MaxAcrossThreads longestWait;
};
std::unique_ptr<ContendedRig> contended;

void SetUpContended(const benchmark::State&) {
    contended = std::make_unique<ContendedRig>(SimDeviceConfig());
}
// Each reply comes a millisecond after its command, as a full-speed device with interrupt
// endpoints answers at best, one frame later.
void SetUpContendedFrame(const benchmark::State&) {
    SimDeviceConfig config;
    config.replyDelay[0xD6] = std::chrono::milliseconds(1);
    contended = std::make_unique<ContendedRig>(config);
}
void TearDownContended(const benchmark::State&) { contended.reset(); }

// "longest_wait_us": the longest one command took from its call to its return, waiting
// for the lock included; "mean_wait_us" the mean of the same over every command. Their ratio
// says whether the lock hands over fairly: in arrival order, no command waits much longer
// than one exchange per other waiting thread, so the longest stays near the mean.
void RunContended(benchmark::State& state) {
    ContendedRig& rig = *contended;
    std::int64_t failures = rig.sim.connected ? 0 : 1;
    Clock::duration longest{};
    Clock::duration total{};
    const Throughput throughput;
    for (auto _ : state) {
        const Clock::time_point called = Clock::now();
        if (!Command(rig.sim.device)) ++failures;
        const Clock::duration took = Clock::now() - called;
        total += took;
        if (took > longest) longest = took;
    }
    throughput.Report(state);
    const double commands = static_cast<double>(state.iterations());
    state.counters["mean_wait_us"] = benchmark::Counter(
        commands > 0 ? std::chrono::duration<double, std::micro>(total).count() / commands : 0.0,
        benchmark::Counter::kAvgThreads);
    rig.longestWait.Report(state, "longest_wait_us",
                           std::chrono::duration_cast<std::chrono::microseconds>(longest).count());
    RequireNoFailures(state, failures, "GetTemperature failed");
}

BENCHMARK(RunContended)
    ->Name("BM_Contended")
    ->Setup(SetUpContended)
    ->Teardown(TearDownContended)
    ->Apply(OneToEightThreads);

// The same at the pace of a real device. The threads mostly sleep, so the run is measured
// by the clock on the wall.
BENCHMARK(RunContended)
    ->Name("BM_Contended_Frame")
    ->Setup(SetUpContendedFrame)
    ->Teardown(TearDownContended)
    ->UseRealTime()
    ->Apply(OneToEightThreads);

// One simulated device per thread, the devices on one shared simulated platform (as a host
// simulating a whole bench has them) or each on its own; on each device either an object
// connected to it or, for the baseline, a raw interface.
struct ParallelRig {
    ParallelRig(int count, bool sharedPlatform, bool raw) {
        for (int i = 0; i < count; ++i) {
            if (!sharedPlatform || i == 0) platforms.push_back(std::make_unique<SimPlatform>());
            SimPlatform& sim = *platforms.back();
            sim.AddDevice();
            const std::size_t index = sim.DeviceCount() - 1;
            if (raw) {
                raws.push_back(std::make_unique<RawInterface>(sim, index));
                started = started && raws.back()->Started();
            } else {
                objects.push_back(std::make_unique<HalvoDevice>(sim));
                started = started && Connect(*objects.back(), static_cast<std::int32_t>(index));
            }
        }
    }

    // What holds a device goes before the platforms: it releases the device.
    ~ParallelRig() {
        objects.clear();
        raws.clear();
    }

    std::vector<std::unique_ptr<SimPlatform>> platforms;
    std::vector<std::unique_ptr<HalvoDevice>> objects;
    std::vector<std::unique_ptr<RawInterface>> raws;
    bool started = true;
};
std::unique_ptr<ParallelRig> parallel;

void SetUpObjectsSharedPlatform(const benchmark::State& state) {
    parallel = std::make_unique<ParallelRig>(state.threads(), true, false);
}
void SetUpObjectsOwnPlatforms(const benchmark::State& state) {
    parallel = std::make_unique<ParallelRig>(state.threads(), false, false);
}
void SetUpRawSharedPlatform(const benchmark::State& state) {
    parallel = std::make_unique<ParallelRig>(state.threads(), true, true);
}
void TearDownParallel(const benchmark::State&) { parallel.reset(); }

template <typename Exchange>
void RunOwnDevice(benchmark::State& state, Exchange exchange) {
    std::int64_t failures = parallel->started ? 0 : 1;
    const Throughput throughput;
    for (auto _ : state)
        if (!exchange()) ++failures;
    throughput.Report(state);
    RequireNoFailures(state, failures, "an exchange failed");
}

std::size_t Own(const benchmark::State& state) { return static_cast<std::size_t>(state.thread_index()); }

void RunOwnObject(benchmark::State& state) {
    HalvoDevice& device = *parallel->objects[Own(state)];
    RunOwnDevice(state, [&] { return Command(device); });
}
BENCHMARK(RunOwnObject)
    ->Name("BM_Parallel_Objects")
    ->Setup(SetUpObjectsSharedPlatform)
    ->Teardown(TearDownParallel)
    ->Apply(OneToEightThreadsLong);

// Whether sharing one simulated platform limits the scaling above.
BENCHMARK(RunOwnObject)
    ->Name("BM_Parallel_Platforms")
    ->Setup(SetUpObjectsOwnPlatforms)
    ->Teardown(TearDownParallel)
    ->Apply(OneToEightThreadsLong);

// How far the simulator and this machine scale without the library: the bound of the two
// above.
void BM_Parallel_Raw(benchmark::State& state) {
    RawInterface& raw = *parallel->raws[Own(state)];
    RunOwnDevice(state, [&] { return raw.Exchange(); });
}
BENCHMARK(BM_Parallel_Raw)
    ->Setup(SetUpRawSharedPlatform)
    ->Teardown(TearDownParallel)
    ->Apply(OneToEightThreadsLong);

}  // namespace
