// The faults of the recovery rows and their loop, the same on every platform (Recovery.h).
#include "support/Recovery.h"

#include <algorithm>
#include <string>
#include <thread>

namespace halvo_bench {
namespace {

using namespace std::chrono_literals;

struct Fault {
    const char* name;
    FaultKind kind;
    std::vector<SimPlan> plans;       // for the command that meets the fault
    std::chrono::milliseconds pause;  // before the command that is timed
    bool slow;                        // costs the time-out each iteration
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

const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults = {
        {"Healthy", FaultKind::Healthy, {}, 0ms, false},
        {"Silent", FaultKind::Silent, {SimPlan(SimPlan::Silent)}, 0ms, true},
        {"LateReplyWaiting",
         FaultKind::LateReplyWaiting,
         {SimPlan(SimPlan::Answer, kRecoveryTimeout + 5ms)},
         10ms,
         true},
        {"WrongCode", FaultKind::WrongCode, {WithCode(SimPlan::WrongCode, 0xD9)}, 0ms, false},
        {"Empty", FaultKind::Empty, {Cut(0)}, 0ms, false},
        {"ReplyToNoCommand", FaultKind::ReplyToNoCommand, {WithCode(SimPlan::Unsolicited, 0x55)}, 0ms, false},
        {"StallIn", FaultKind::StallIn, {SimPlan(SimPlan::StallIn)}, 0ms, false},
        {"StallOut", FaultKind::StallOut, {SimPlan(SimPlan::StallOut)}, 0ms, true},
    };
    return faults;
}

bool Temperature(HalvoDevice& device) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    const bool ok = device.GetTemperature(&t1, &t2, &t3);
    benchmark::DoNotOptimize(t1);
    return ok;
}

}  // namespace

void MeasureFirstAfter(benchmark::State& state, HalvoDevice& device, const Scripter& script, FaultKind kind) {
    const Fault& fault = Faults()[static_cast<std::size_t>(kind)];
    std::int64_t failures = 0;
    for (auto _ : state) {
        if (!fault.plans.empty()) {
            script(fault.plans);
            Temperature(device);  // meets the fault
            if (fault.pause.count() > 0) std::this_thread::sleep_for(fault.pause);
        }
        const Clock::time_point start = Clock::now();
        if (!Temperature(device)) ++failures;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    RequireNoFailures(state, failures, "the command after the fault failed");
}

void RegisterRecoveryBenchmarks(const char* name, void (*measure)(benchmark::State&, FaultKind),
                                const std::vector<FaultKind>& without) {
    for (const Fault& fault : Faults()) {
        if (std::find(without.begin(), without.end(), fault.kind) != without.end()) continue;
        const FaultKind kind = fault.kind;
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark((std::string(name) + "_" + fault.name).c_str(),
                                         [measure, kind](benchmark::State& s) { measure(s, kind); });
        b->UseManualTime();
        if (fault.slow) b->Iterations(30);
    }
}

}  // namespace halvo_bench
