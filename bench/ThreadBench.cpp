// Threads: many on one object (they queue on its exchange lock), and one per object, each
// object with its own simulated device (they must not wait for each other).
#include "support/Rig.h"

#include <memory>
#include <vector>

namespace {

using namespace halvo_bench;

bool Command(HalvoDevice& device) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    return device.GetTemperature(&t1, &t2, &t3);
}

// The framework starts the threads of a run only after Setup, and hands it no place of
// ours: the rig of the run in progress lives here.
struct ContendedRig {
    ConnectedSim sim;
    MaxAcrossThreads longestWait;
};
std::unique_ptr<ContendedRig> contended;

void SetUpContended(const benchmark::State&) { contended = std::make_unique<ContendedRig>(); }
void TearDownContended(const benchmark::State&) { contended.reset(); }

// "longest_wait_us": the longest one command took from its call to its return, waiting
// for the lock included.
void BM_Contended(benchmark::State& state) {
    ContendedRig& rig = *contended;
    std::int64_t failures = rig.sim.connected ? 0 : 1;
    Clock::duration longest{};
    const Throughput throughput;
    for (auto _ : state) {
        const Clock::time_point called = Clock::now();
        if (!Command(rig.sim.device)) ++failures;
        const Clock::duration took = Clock::now() - called;
        if (took > longest) longest = took;
    }
    throughput.Report(state);
    rig.longestWait.Report(state, "longest_wait_us",
                           std::chrono::duration_cast<std::chrono::microseconds>(longest).count());
    RequireNoFailures(state, failures, "GetTemperature failed");
}
BENCHMARK(BM_Contended)
    ->Setup(SetUpContended)
    ->Teardown(TearDownContended)
    ->Threads(1)->Threads(2)->Threads(4)->Threads(8);

// One object per thread, on its own simulated device; the devices either share one
// simulated platform (as a host simulating a whole bench does) or each has its own.
struct ObjectsRig {
    ObjectsRig(int count, bool sharedPlatform) {
        for (int i = 0; i < count; ++i) {
            if (!sharedPlatform || i == 0) platforms.push_back(std::make_unique<SimPlatform>());
            SimPlatform& sim = *platforms.back();
            sim.AddDevice();
            objects.push_back(std::make_unique<HalvoDevice>(sim));
            const std::int32_t index = static_cast<std::int32_t>(sim.DeviceCount() - 1);
            if (!Connect(*objects.back(), index)) connected = false;
        }
    }

    // Objects before platforms: an object releases its device on destruction.
    ~ObjectsRig() { objects.clear(); }

    std::vector<std::unique_ptr<SimPlatform>> platforms;
    std::vector<std::unique_ptr<HalvoDevice>> objects;
    bool connected = true;
};
std::unique_ptr<ObjectsRig> objects;

void SetUpSharedPlatform(const benchmark::State& state) {
    objects = std::make_unique<ObjectsRig>(state.threads(), true);
}
void SetUpOwnPlatforms(const benchmark::State& state) {
    objects = std::make_unique<ObjectsRig>(state.threads(), false);
}
void TearDownObjects(const benchmark::State&) { objects.reset(); }

void RunOwnObject(benchmark::State& state) {
    HalvoDevice& device = *objects->objects[static_cast<std::size_t>(state.thread_index())];
    std::int64_t failures = objects->connected ? 0 : 1;
    const Throughput throughput;
    for (auto _ : state)
        if (!Command(device)) ++failures;
    throughput.Report(state);
    RequireNoFailures(state, failures, "GetTemperature failed");
}

void BM_Parallel_Objects(benchmark::State& state) { RunOwnObject(state); }
BENCHMARK(BM_Parallel_Objects)
    ->Setup(SetUpSharedPlatform)
    ->Teardown(TearDownObjects)
    ->Threads(1)->Threads(2)->Threads(4)->Threads(8);

// The control: whether sharing one simulated platform limits the scaling above.
void BM_Parallel_Platforms(benchmark::State& state) { RunOwnObject(state); }
BENCHMARK(BM_Parallel_Platforms)
    ->Setup(SetUpOwnPlatforms)
    ->Teardown(TearDownObjects)
    ->Threads(1)->Threads(2)->Threads(4)->Threads(8);

}  // namespace
