// The first command after each kind of fault, on the simulated device (support/Recovery.h).
#include "support/Recovery.h"

namespace halvo_bench {
namespace {

void MeasureOnSim(benchmark::State& state, FaultKind fault) {
    ConnectedSim rig;
    rig.sim.SetTimeout(kRecoveryTimeout);
    if (!rig.connected) {
        state.SkipWithError("cannot connect to the simulated device");
        return;
    }
    MeasureFirstAfter(
        state, rig.device, [&](const std::vector<SimPlan>& plans) { rig.sim.Device(0).Script(plans); },
        fault);
}

}  // namespace
}  // namespace halvo_bench

namespace {
// The comma expression gives the void call a value, so that initializing this constant registers
// the benchmarks before main runs them.
const int kSimRecoveries =
    (halvo_bench::RegisterRecoveryBenchmarks("BM_Recovery", halvo_bench::MeasureOnSim), 0);
}  // namespace
