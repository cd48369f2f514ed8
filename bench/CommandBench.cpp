// The library's cost per command: the bare 64-byte write and read on the simulated
// platform, against the same exchange made by the library's commands.
#include "support/Rig.h"

namespace {

using namespace halvo_bench;

void BM_Raw_Exchange(benchmark::State& state) {
    SimPlatform sim{SimDeviceConfig()};
    RawInterface raw(sim, 0);
    std::int64_t failures = raw.Started() ? 0 : 1;
    const AllocationsPerCommand allocations;
    for (auto _ : state)
        if (!raw.Exchange()) ++failures;
    allocations.Report(state);
    RequireNoFailures(state, failures, "the raw exchange failed");
}
BENCHMARK(BM_Raw_Exchange);

void BM_GetTemperature(benchmark::State& state) {
    ConnectedSim rig;
    std::int64_t failures = rig.connected ? 0 : 1;
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    const AllocationsPerCommand allocations;
    for (auto _ : state) {
        if (!rig.device.GetTemperature(&t1, &t2, &t3)) ++failures;
        benchmark::DoNotOptimize(t1);
        benchmark::DoNotOptimize(t2);
        benchmark::DoNotOptimize(t3);
    }
    allocations.Report(state);
    RequireNoFailures(state, failures, "GetTemperature failed");
}
BENCHMARK(BM_GetTemperature);

void BM_SetMainValue(benchmark::State& state) {
    ConnectedSim rig;
    std::int64_t failures = rig.connected ? 0 : 1;
    std::int32_t value = 0;
    std::uint8_t protect = 0;
    const AllocationsPerCommand allocations;
    for (auto _ : state) {
        if (!rig.device.SetMainValue(value, false, &protect)) ++failures;
        value = (value + 1) & 0xFFFF;
        benchmark::DoNotOptimize(protect);
    }
    allocations.Report(state);
    RequireNoFailures(state, failures, "SetMainValue failed");
}
BENCHMARK(BM_SetMainValue);

}  // namespace
