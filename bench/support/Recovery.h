#ifndef HALVO_BENCH_RECOVERY_H
#define HALVO_BENCH_RECOVERY_H

#include "support/Rig.h"

#include <functional>
#include <vector>

// What getting back in step costs: the time of the first command after each kind of fault,
// against a command on a device that had none. Only that command is timed (manual time); the
// fault itself, which may take the whole time-out, is not. The same faults on every platform.
namespace halvo_bench {

using HalvoInterface::platform::SimPlan;

// The time-out the recovery benchmarks run with.
constexpr std::chrono::milliseconds kRecoveryTimeout{20};

enum class FaultKind {
    Healthy,
    Silent,
    LateReplyWaiting,
    WrongCode,
    Empty,
    ReplyToNoCommand,
    StallIn,
    StallOut
};

// Hands the device its plans (SimDevice::Script or the emulated device's).
using Scripter = std::function<void(const std::vector<SimPlan>&)>;

// Runs the benchmark's loop on `device`, connected with a time-out of kRecoveryTimeout.
void MeasureFirstAfter(benchmark::State& state, HalvoDevice& device, const Scripter& script, FaultKind fault);

// Registers NAME_<fault> for every fault but those `without` (a platform that cannot show
// them), each calling `measure`; faults that take the time-out run few iterations.
void RegisterRecoveryBenchmarks(const char* name, void (*measure)(benchmark::State&, FaultKind),
                                const std::vector<FaultKind>& without = {});

}  // namespace halvo_bench

#endif
