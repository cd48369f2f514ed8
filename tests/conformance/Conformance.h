#ifndef HALVO_TESTS_CONFORMANCE_H
#define HALVO_TESTS_CONFORMANCE_H

// One table of exchange scenarios, the same rows and the same expectations for every backend:
// the simulator, libusb against the emulated USB device, and the Windows backend against the
// stand-in winusb.dll. Each backend's test supplies a DeviceDouble; the driver connects a
// HalvoDevice through it, hands the device its plans and checks, command by command, what the
// host sees: the result, whose reply it decoded, and the reason of a failure.

#include <HalvoInterface/Failure.h>
#include <HalvoInterface/platform/Platform.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace halvo_conformance {

using HalvoInterface::FailureKind;
using HalvoInterface::platform::SimPlan;

// The time-out every scenario runs with: long against the jitter of an emulated device under
// load, short enough for a table of silences.
constexpr std::chrono::milliseconds kTimeout{150};
// Later than the time-out, and by more than the drain before the next command waits.
constexpr std::chrono::milliseconds kLate{240};

// A device double as the table needs it. Its replies are numbered: the reply to the n-th
// command after Script() carries n in the first temperature (0xD6) or the value (0xD2).
class DeviceDouble {
public:
    virtual ~DeviceDouble() = default;
    // What a HalvoDevice runs on; its read time-out is kTimeout.
    virtual HalvoInterface::platform::Platform& Platform() = 0;
    // Plans for the next commands, one each, numbered from 1 (SimDevice::Script).
    virtual void Script(const std::vector<SimPlan>& plans) = 0;
    // A device that went away is present again (a new generation: old handles stay dead).
    virtual void Replug() = 0;
};

enum class Command { Temperature, WriteValue, PowerOn, Reconnect };

struct Expect {
    bool ok;
    FailureKind kind;
    std::uint32_t detail;  // the failure's detail: milliseconds, bytes or reply code
    int replyOf;           // ok: the step whose reply was decoded, 0 for its own
};

struct Step {
    Command command;
    SimPlan plan;                     // what the device does with it
    std::chrono::milliseconds pause;  // the host waits this long before it
    Expect expect;
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

const std::vector<Scenario>& Scenarios();

// Runs one scenario on a fresh object; failures are reported through GoogleTest.
void RunScenario(DeviceDouble& device, const Scenario& scenario);

// For INSTANTIATE_TEST_SUITE_P: the scenario's name as a test name.
std::string NameOf(const Scenario& scenario);

}  // namespace halvo_conformance

#endif
