// A connection's cost: discovery, open, the two identification commands, and the release.
#include "support/Rig.h"

namespace {

using namespace halvo_bench;

void BM_Connect(benchmark::State& state) {
    SimPlatform sim{SimDeviceConfig()};
    HalvoDevice device(sim);
    std::int64_t failures = 0;
    const AllocationsPerCommand allocations("allocs_per_connect");
    for (auto _ : state) {
        if (!Connect(device)) ++failures;
        if (!device.DisconnectDevice()) ++failures;
    }
    allocations.Report(state);
    RequireNoFailures(state, failures, "ConnectDevice or DisconnectDevice failed");
}
BENCHMARK(BM_Connect);

}  // namespace
