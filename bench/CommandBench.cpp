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

// One command in a loop on a connected object: its time, and the allocations it makes.
template <typename Command>
void MeasureCommand(benchmark::State& state, Command command, const char* failed) {
    ConnectedSim rig;
    std::int64_t failures = rig.connected ? 0 : 1;
    const AllocationsPerCommand allocations;
    for (auto _ : state)
        if (!command(rig.device)) ++failures;
    allocations.Report(state);
    RequireNoFailures(state, failures, failed);
}

void BM_GetTemperature(benchmark::State& state) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    MeasureCommand(
        state,
        [&](HalvoDevice& device) {
            const bool ok = device.GetTemperature(&t1, &t2, &t3);
            benchmark::DoNotOptimize(t1);
            benchmark::DoNotOptimize(t2);
            benchmark::DoNotOptimize(t3);
            return ok;
        },
        "GetTemperature failed");
}
BENCHMARK(BM_GetTemperature);

void BM_SetMainValue(benchmark::State& state) {
    std::int32_t value = 0;
    std::uint8_t protect = 0;
    MeasureCommand(
        state,
        [&](HalvoDevice& device) {
            const bool ok = device.SetMainValue(value, false, &protect);
            value = (value + 1) & 0xFFFF;
            benchmark::DoNotOptimize(protect);
            return ok;
        },
        "SetMainValue failed");
}
BENCHMARK(BM_SetMainValue);

}  // namespace
