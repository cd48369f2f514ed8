// The stand-in's controls, which the tests call: reset, setup, scripts, replug, and what was
// recorded.
#include "StandInState.h"

#include <chrono>
#include <vector>

namespace halvo_standin {
namespace {

using HalvoInterface::platform::SimDeviceConfig;
using HalvoInterface::platform::SimPlan;

const std::size_t kCallsKept = 4096;

static_assert(SimPlan::Answer == 0 && SimPlan::Silent == 1 && SimPlan::Short == 2 &&
                  SimPlan::WrongCode == 3 && SimPlan::Twice == 4 && SimPlan::Unsolicited == 5 &&
                  SimPlan::StallIn == 6 && SimPlan::StallOut == 7 && SimPlan::Vanish == 8,
              "HalvoStandInPlan::kind takes SimPlan::Kind's values");

SimPlan PlanFrom(const HalvoStandInPlan& plan) {
    // An unknown kind is a healthy answer rather than undefined behaviour.
    const bool known = plan.kind >= SimPlan::Answer && plan.kind <= SimPlan::Vanish;
    SimPlan p(known ? static_cast<SimPlan::Kind>(plan.kind) : SimPlan::Answer,
              std::chrono::milliseconds(plan.delayMs));
    p.length = plan.length;
    p.code = plan.code;
    return p;
}

std::shared_ptr<sim::DeviceModel> Device() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.device;
}

}  // namespace

State& TheState() {
    static State state;
    return state;
}

SimDeviceConfig ConfigFrom(const HalvoStandInSetup& setup) {
    SimDeviceConfig config;
    config.numberReplies = setup.numberReplies != 0;
    config.interval = std::chrono::milliseconds(setup.intervalMs);
    for (int code = 0; code < 256; ++code) {
        const auto op = static_cast<std::uint8_t>(code);
        if (setup.silent[code] != 0) config.silent.insert(op);
        if (setup.faultInRead[code] != 0) config.accessViolation.insert(op);
        if (setup.lateMs[code] != 0) config.replyDelay[op] = std::chrono::milliseconds(setup.lateMs[code]);
    }
    return config;
}

void Record(State& s, const HalvoStandInCall& call) {
    if (s.calls.size() < kCallsKept) s.calls.push_back(call);
}

}  // namespace halvo_standin

using namespace halvo_standin;

extern "C" {

HALVO_STANDIN_API void HalvoStandInReset(const HalvoStandInSetup* setup) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.setup = *setup;
    s.device = std::make_shared<sim::DeviceModel>(ConfigFrom(*setup), 0);
    s.live.clear();
    s.calls.clear();
}

HALVO_STANDIN_API void HalvoStandInConfigure(const HalvoStandInSetup* setup) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.setup = *setup;
    if (s.device) s.device->SetConfig(ConfigFrom(*setup));
}

HALVO_STANDIN_API void HalvoStandInScript(const HalvoStandInPlan* plans, int count) {
    std::vector<HalvoInterface::platform::SimPlan> script;
    for (int i = 0; i < count; ++i) script.push_back(PlanFrom(plans[i]));
    if (const auto device = Device()) device->Script(script);
}

HALVO_STANDIN_API void HalvoStandInReplug() {
    if (const auto device = Device()) device->Replug();
}

HALVO_STANDIN_API int HalvoStandInCalls(HalvoStandInCall* calls, int capacity) {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int i = 0; i < capacity && static_cast<std::size_t>(i) < s.calls.size(); ++i) calls[i] = s.calls[i];
    return static_cast<int>(s.calls.size());
}

HALVO_STANDIN_API int HalvoStandInLiveInterfaces() {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.live.size());
}

}  // extern "C"
