#include "conformance/Conformance.h"

#include <HalvoInterface/HalvoDevice.h>

#include <gtest/gtest.h>

#include <thread>

namespace halvo_conformance {
namespace {

using namespace std::chrono_literals;
using HalvoInterface::Failure;
using HalvoInterface::HalvoDevice;

constexpr auto kNoPause = 0ms;

Expect Own() { return {true, FailureKind::None, 0, 0}; }
Expect ReplyOf(int step) { return {true, FailureKind::None, 0, step}; }
Expect Fails(FailureKind kind, std::uint32_t detail = 0) { return {false, kind, detail, 0}; }
Expect TimedOut() { return Fails(FailureKind::Timeout, static_cast<std::uint32_t>(kTimeout.count())); }

SimPlan Plan(SimPlan::Kind kind, std::chrono::milliseconds delay = 0ms) { return SimPlan(kind, delay); }
SimPlan Healthy() { return SimPlan(); }
SimPlan Late() { return Plan(SimPlan::Answer, kLate); }
SimPlan Cut(std::size_t length) {
    SimPlan p(SimPlan::Short);
    p.length = length;
    return p;
}
SimPlan WithCode(SimPlan::Kind kind, std::uint8_t code) {
    SimPlan p(kind);
    p.code = code;
    return p;
}

Step Temperature(SimPlan plan, Expect expect, std::chrono::milliseconds pause = kNoPause) {
    return {Command::Temperature, plan, pause, expect};
}
Step WriteValue(SimPlan plan, Expect expect, std::chrono::milliseconds pause = kNoPause) {
    return {Command::WriteValue, plan, pause, expect};
}
Step Reconnect() { return {Command::Reconnect, Healthy(), kNoPause, Own()}; }

}  // namespace

const std::vector<Scenario>& Scenarios() {
    // Each row: the steps in order, and what the host must see at each. A late reply whose code
    // is that of the next command, arriving after that command was written, is the one case the
    // protocol cannot tell apart: it costs that one result, never the ones after it.
    static const std::vector<Scenario> table = {
        {"Healthy",
         {Temperature(Healthy(), Own()), WriteValue(Healthy(), Own()), Temperature(Healthy(), Own())}},
        {"Silent",
         {Temperature(Plan(SimPlan::Silent), TimedOut()), Temperature(Healthy(), Own()),
          WriteValue(Healthy(), Own())}},
        {"LateBeforeTheNextCommand",
         {Temperature(Late(), TimedOut()), Temperature(Healthy(), Own(), kLate),
          Temperature(Healthy(), Own())}},
        {"LateAfterTheNextCommandWasWritten",
         {Temperature(Late(), TimedOut()), WriteValue(Healthy(), Fails(FailureKind::WrongReplyCode, 0xD7)),
          Temperature(Healthy(), Own()), WriteValue(Healthy(), Own())}},
        {"LateWithTheSameCodeInALoop",
         {Temperature(Late(), TimedOut()), Temperature(Healthy(), ReplyOf(1)), Temperature(Healthy(), Own()),
          Temperature(Healthy(), Own()), Temperature(Healthy(), Own()), Temperature(Healthy(), Own())}},
        {"Short", {Temperature(Cut(3), Own()), Temperature(Healthy(), Own()), WriteValue(Healthy(), Own())}},
        {"Empty", {Temperature(Cut(0), Fails(FailureKind::ShortReply, 0)), Temperature(Healthy(), Own())}},
        {"WrongCode",
         {Temperature(WithCode(SimPlan::WrongCode, 0xD9), Fails(FailureKind::WrongReplyCode, 0xD9)),
          Temperature(Healthy(), Own()), WriteValue(Healthy(), Own())}},
        {"ReplyToACommandNeverSent",
         {Temperature(WithCode(SimPlan::Unsolicited, 0x55), Fails(FailureKind::WrongReplyCode, 0x55)),
          Temperature(Healthy(), Own()), Temperature(Healthy(), Own())}},
        {"TwoRepliesToOneCommand",
         {Temperature(Plan(SimPlan::Twice), Own()),
          WriteValue(Healthy(), Fails(FailureKind::WrongReplyCode, 0xD7)), Temperature(Healthy(), Own()),
          WriteValue(Healthy(), Own())}},
        {"StallOnIn",
         {Temperature(Plan(SimPlan::StallIn), Fails(FailureKind::PipeHalted)), Temperature(Healthy(), Own()),
          WriteValue(Healthy(), Own())}},
        {"StallOnOut",
         {Temperature(Plan(SimPlan::StallOut), Fails(FailureKind::PipeHalted)), Temperature(Healthy(), Own()),
          WriteValue(Healthy(), Own())}},
        {"GoneMidRead",
         {Temperature(Plan(SimPlan::Vanish, 50ms), Fails(FailureKind::DeviceGone)),
          Temperature(Healthy(), Fails(FailureKind::DeviceGone))}},
        {"BackAfterReplug",
         {Temperature(Plan(SimPlan::Vanish, 50ms), Fails(FailureKind::DeviceGone)), Reconnect(),
          Temperature(Healthy(), Own()), WriteValue(Healthy(), Own())}},
    };
    return table;
}

std::string NameOf(const Scenario& scenario) { return scenario.name; }

namespace {

// The reply number the host decoded, or -1 when the command failed.
struct Seen {
    bool ok;
    std::int64_t number;
};

Seen Issue(HalvoDevice& device, Command command) {
    if (command == Command::Temperature) {
        std::int32_t t1 = -1, t2 = -1, t3 = -1;
        const bool ok = device.GetTemperature(&t1, &t2, &t3);
        return {ok, ok ? t1 : -1};
    }
    if (command == Command::WriteValue) {
        std::int32_t value = -1;
        bool set = false;
        std::uint8_t protect = 0;
        const bool ok = device.GetWriteValue(&value, &set, &protect);
        return {ok, ok ? value : -1};
    }
    return {device.DeviceON(), 0};
}

bool Connect(HalvoDevice& device) {
    std::uint8_t status = 0xEE;
    return device.ConnectDevice(0, &status) && status == 0;
}

std::vector<SimPlan> PlansFrom(const std::vector<Step>& steps, std::size_t first) {
    std::vector<SimPlan> plans;
    for (std::size_t i = first; i < steps.size() && steps[i].command != Command::Reconnect; ++i)
        plans.push_back(steps[i].plan);
    return plans;
}

}  // namespace

void RunScenario(DeviceDouble& double_, const Scenario& scenario) {
    HalvoDevice device(double_.Platform());
    ASSERT_TRUE(Connect(device)) << "connecting before the scenario";
    double_.Script(PlansFrom(scenario.steps, 0));

    // The number each step's own reply carries: steps count from 1, and a reconnection
    // numbers anew.
    std::vector<std::int64_t> numberOf(scenario.steps.size() + 1, 0);
    std::int64_t next = 1;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step& step = scenario.steps[i];
        const int n = static_cast<int>(i) + 1;
        SCOPED_TRACE(scenario.name + ", step " + std::to_string(n));
        if (step.pause.count() > 0) std::this_thread::sleep_for(step.pause);
        if (step.command == Command::Reconnect) {
            double_.Replug();
            device.DisconnectDevice();
            ASSERT_TRUE(Connect(device)) << "connecting again after the replug";
            double_.Script(PlansFrom(scenario.steps, i + 1));
            next = 1;
            continue;
        }
        numberOf[i + 1] = next++;
        const Seen seen = Issue(device, step.command);
        const Failure why = device.LastFailure();
        EXPECT_EQ(seen.ok, step.expect.ok) << "failure: " << HalvoInterface::FailureKindName(why.kind);
        EXPECT_EQ(why.kind, step.expect.kind) << HalvoInterface::DescribeFailure(why);
        if (!step.expect.ok) {
            EXPECT_EQ(why.detail, step.expect.detail);
        }
        if (seen.ok && step.expect.ok && step.command != Command::PowerOn) {
            const int of = step.expect.replyOf == 0 ? n : step.expect.replyOf;
            EXPECT_EQ(seen.number, numberOf[static_cast<std::size_t>(of)])
                << "the reply decoded is not step " << of << "'s";
        }
    }
    device.DisconnectDevice();
}

}  // namespace halvo_conformance
