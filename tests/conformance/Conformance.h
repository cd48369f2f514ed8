#ifndef HALVO_TESTS_CONFORMANCE_H
#define HALVO_TESTS_CONFORMANCE_H

// One table of exchange scenarios, the same rows and the same expectations for every backend:
// the simulator, libusb against the emulated USB device, and the Windows backend against the
// stand-in winusb.dll, each at two polling intervals of the IN endpoint (replies at once, and
// a long interval, as a host controller polls). Each backend's test supplies a DeviceDouble;
// the driver connects a HalvoDevice through it, hands the device its plans (the resyncs' own
// among them) and checks, command by command, what the host sees: the result, whose reply it
// decoded, and the reason of a failure. Each row counts the results that were another
// command's reply returned as success.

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

// The times of the table at one polling interval. The time-out is long against the jitter of
// an emulated device under load and short enough for a table of silences; a late reply comes
// after the read gave up, and early enough that the resync after it (reading it, then its own
// reply, a poll each) ends within its own time-out.
struct Timing {
    std::chrono::milliseconds interval;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds late;
};
Timing TimingAt(std::chrono::milliseconds interval);

// The intervals every backend runs the table at.
const std::vector<std::chrono::milliseconds>& Intervals();

// A device double as the table needs it. Its replies are numbered: the reply to the n-th
// operating command after Script() carries n in the first temperature (0xD6) or the value
// (0xD2); identification commands (a resync's) are not counted.
class DeviceDouble {
public:
    virtual ~DeviceDouble() = default;
    // What a HalvoDevice runs on; its read time-out is the timing's.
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

// Whether the exchange resyncs before the step's command, and what the device does with the
// resync's command. When the resync gets no answer the step's command is never written. A
// resync that only waits (both identification commands owed) writes nothing.
struct Resync {
    enum Kind { None, Answered, Unanswered, WaitsOnly };
    Kind kind;
    SimPlan plan;
};

struct Step {
    Command command;
    SimPlan plan;                     // what the device does with it
    std::chrono::milliseconds pause;  // the host waits this long before it
    Expect expect;
    Resync resync;
    bool alongside;  // issued by a second thread, `pause` after the step before it started
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

// The table's rows at the given timing.
std::vector<Scenario> Scenarios(const Timing& timing);

// One row at one interval: what a backend's test is instantiated with.
struct Case {
    std::string scenario;
    std::chrono::milliseconds interval;
};
std::vector<Case> Cases();
std::string NameOf(const Case& c);  // for INSTANTIATE_TEST_SUITE_P

// Runs one row on a fresh object; failures are reported through GoogleTest, and the count of
// results that were another command's reply, as a test property and on standard output.
void RunCase(DeviceDouble& device, const Case& c);

}  // namespace halvo_conformance

#endif
