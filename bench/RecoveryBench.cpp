// What getting back in step costs: the time of the first command after each kind of fault,
// against a command on a device that had none. Only that command is timed (manual time); the
// fault itself, which may take the whole time-out, is not.
#include "support/Rig.h"

#include <thread>
#include <vector>

namespace {

using namespace halvo_bench;
using HalvoInterface::platform::SimPlan;
using namespace std::chrono_literals;

constexpr auto kTimeout = 20ms;

struct Fault {
    std::vector<SimPlan> plans;      // for the faulting command and the one after it
    std::chrono::milliseconds pause;  // before the command that is timed
};

SimPlan WithCode(SimPlan::Kind kind, std::uint8_t code) {
    SimPlan p(kind);
    p.code = code;
    return p;
}

SimPlan Cut(std::size_t length) {
    SimPlan p(SimPlan::Short);
    p.length = length;
    return p;
}

bool Temperature(HalvoDevice& device) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    const bool ok = device.GetTemperature(&t1, &t2, &t3);
    benchmark::DoNotOptimize(t1);
    return ok;
}

void MeasureFirstAfter(benchmark::State& state, const Fault& fault) {
    ConnectedSim rig;
    rig.sim.SetTimeout(kTimeout);
    std::int64_t failures = rig.connected ? 0 : 1;
    for (auto _ : state) {
        if (!fault.plans.empty()) {
            rig.sim.Device(0).Script(fault.plans);
            Temperature(rig.device);  // meets the fault
            if (fault.pause.count() > 0) std::this_thread::sleep_for(fault.pause);
        }
        const Clock::time_point start = Clock::now();
        if (!Temperature(rig.device)) ++failures;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    RequireNoFailures(state, failures, "the command after the fault failed");
}

void BM_Recovery_Healthy(benchmark::State& state) { MeasureFirstAfter(state, {{}, 0ms}); }
void BM_Recovery_Silent(benchmark::State& state) { MeasureFirstAfter(state, {{SimPlan(SimPlan::Silent)}, 0ms}); }
void BM_Recovery_LateReplyWaiting(benchmark::State& state) {
    MeasureFirstAfter(state, {{SimPlan(SimPlan::Answer, kTimeout + 5ms)}, 10ms});
}
void BM_Recovery_WrongCode(benchmark::State& state) {
    MeasureFirstAfter(state, {{WithCode(SimPlan::WrongCode, 0xD9)}, 0ms});
}
void BM_Recovery_Empty(benchmark::State& state) { MeasureFirstAfter(state, {{Cut(0)}, 0ms}); }
void BM_Recovery_ReplyToNoCommand(benchmark::State& state) {
    MeasureFirstAfter(state, {{WithCode(SimPlan::Unsolicited, 0x55)}, 0ms});
}
void BM_Recovery_StallIn(benchmark::State& state) { MeasureFirstAfter(state, {{SimPlan(SimPlan::StallIn)}, 0ms}); }
void BM_Recovery_StallOut(benchmark::State& state) { MeasureFirstAfter(state, {{SimPlan(SimPlan::StallOut)}, 0ms}); }

// Faults that take the time-out run few iterations: each costs it once.
BENCHMARK(BM_Recovery_Healthy)->UseManualTime();
BENCHMARK(BM_Recovery_Silent)->UseManualTime()->Iterations(50);
BENCHMARK(BM_Recovery_LateReplyWaiting)->UseManualTime()->Iterations(50);
BENCHMARK(BM_Recovery_WrongCode)->UseManualTime();
BENCHMARK(BM_Recovery_Empty)->UseManualTime();
BENCHMARK(BM_Recovery_ReplyToNoCommand)->UseManualTime();
BENCHMARK(BM_Recovery_StallIn)->UseManualTime();
BENCHMARK(BM_Recovery_StallOut)->UseManualTime()->Iterations(50);

}  // namespace
