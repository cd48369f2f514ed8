// Every fault the simulated device offers, side by side: one row each, met by an object that
// is connected to device 0 while device 1 waits beside it. A row gives the call that meets
// the fault and what it must leave: result, status, handles, the identity shown, and what the
// next call does once the fault is gone. After every row the object must recover fully:
// disconnect, connect, command, disconnect, with nothing left held. docs/fault-matrix.md
// shows this table.
#include "support/SimFixture.h"
#include "support/WatchingPlatform.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <future>
#include <thread>

using namespace halvo_test;
using HalvoInterface::platform::SimEnumerateFault;
using HalvoInterface::platform::SimReleaseFault;

namespace {

using namespace std::chrono_literals;

using Temperatures = std::array<std::int32_t, 3>;
const Temperatures kHealthyReadings{{10000, 65535, 0}};
const Temperatures kUntouched{{-1, -1, -1}};
constexpr int kNoStatus = -1;

// The call that meets the fault (and the call after it).
enum class Call {
    Connect,            // ConnectDevice(index)
    Command,            // GetTemperature
    CommandUnplugging,  // GetTemperature, with device 0 unplugged between its write and its read
    Disconnect,         // DisconnectDevice
};

enum class Shown { First, Second, Cleared };  // the identity of device 0, of device 1, or "No"

struct Observed {
    bool result = false;
    int status = kNoStatus;
    Temperatures readings = kUntouched;
};

struct Expected {
    Call call;
    std::int32_t index;  // for Connect
    bool result;
    int status;
};

struct FaultRow {
    const char* fault;
    std::function<void(SimPlatform&)> inject;  // before the call
    Expected meets;
    std::size_t handles;  // live handles right after it
    Shown shown;
    Expected next;  // the call after it, with every fault removed and every device present
    Temperatures readings = kHealthyReadings;  // what a command that returned true delivered
};

struct TwoDevices {
    TwoDevices() : watch(sim), device(watch) {
        sim.SetTimeout(60ms);
        sim.AddDevice();
        sim.AddDevice(SecondConfig());
    }

    static SimDeviceConfig SecondConfig() {
        SimDeviceConfig c;
        c.name = 0;  // "Resistance", so that the identity tells the devices apart
        return c;
    }

    void Heal() {
        sim.Device(0).SetConfig(SimDeviceConfig());
        sim.Device(1).SetConfig(SecondConfig());
        sim.Device(0).HoldReplies(false);
        sim.Device(0).Replug();
        sim.Device(1).Replug();
    }

    Observed Run(Call call, std::int32_t index) {
        Observed o;
        switch (call) {
            case Call::Connect: {
                std::uint8_t status = 0xEE;
                o.result = device.ConnectDevice(index, &status);
                o.status = status;
                break;
            }
            case Call::Command:
                o.result = device.GetTemperature(&o.readings[0], &o.readings[1], &o.readings[2]);
                break;
            case Call::CommandUnplugging: {
                SimDevice& dev = sim.Device(0);
                const std::uint64_t before = dev.CommandsReceived();
                dev.HoldReplies(true);
                auto pending = std::async(std::launch::async, [&] {
                    return device.GetTemperature(&o.readings[0], &o.readings[1], &o.readings[2]);
                });
                while (dev.CommandsReceived() == before) std::this_thread::sleep_for(1ms);
                dev.Unplug();
                o.result = pending.get();
                break;
            }
            case Call::Disconnect: o.result = device.DisconnectDevice(); break;
        }
        return o;
    }

    SimPlatform sim;
    WatchingPlatform watch;
    HalvoDevice device;
};

std::string Summary(Shown shown) {
    switch (shown) {
        case Shown::First: return "PROFI Inductance FULL HP 1.03";
        case Shown::Second: return "PROFI Resistance FULL HP 1.03";
        case Shown::Cleared: break;
    }
    return "No";
}

void ExpectMatches(const Observed& o, const Expected& e, const Temperatures& readings) {
    EXPECT_EQ(o.result, e.result);
    EXPECT_EQ(o.status, e.status);
    if (e.call == Call::Command || e.call == Call::CommandUnplugging) {
        EXPECT_EQ(o.readings, e.result ? readings : kUntouched);  // untouched when it failed
    }
}

template <typename Change>
std::function<void(SimPlatform&)> On(std::size_t device, Change change) {
    return [device, change](SimPlatform& sim) { Reconfigure(sim.Device(device), change); };
}

const std::function<void(SimPlatform&)> kNothing = [](SimPlatform&) {};

Expected Connect(std::int32_t index, bool result, int status) {
    return {Call::Connect, index, result, status};
}
Expected Command(bool result) { return {Call::Command, 0, result, kNoStatus}; }
Expected Disconnect(bool result) { return {Call::Disconnect, 0, result, kNoStatus}; }
const Expected kCommandUnplugging{Call::CommandUnplugging, 0, false, kNoStatus};

class FaultMatrix : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrix, ClearResultAndNothingLost) {
    const FaultRow& row = GetParam();
    TwoDevices bench;
    std::uint8_t status = 0xEE;
    ASSERT_TRUE(bench.device.ConnectDevice(0, &status));

    row.inject(bench.sim);
    const auto start = std::chrono::steady_clock::now();
    ExpectMatches(bench.Run(row.meets.call, row.meets.index), row.meets, row.readings);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // no fault hangs the caller
    EXPECT_EQ(bench.sim.LiveHandles(), row.handles);
    EXPECT_EQ(bench.watch.HeldDeviceHandles() + bench.watch.HeldInterfaceHandles(), row.handles);
    EXPECT_EQ(bench.device.GetDeviceConnect(), Summary(row.shown));
    EXPECT_EQ(bench.sim.LiveDeviceSets(), 0u);

    bench.Heal();
    ExpectMatches(bench.Run(row.next.call, row.next.index), row.next, kHealthyReadings);

    // Whatever happened, the object comes back and lets go of everything.
    bench.device.DisconnectDevice();
    EXPECT_EQ(bench.sim.LiveHandles(), 0u);
    ASSERT_TRUE(bench.device.ConnectDevice(0, &status));
    EXPECT_EQ(status, 0);
    ExpectMatches(bench.Run(Call::Command, 0), Command(true), kHealthyReadings);
    EXPECT_TRUE(bench.device.DisconnectDevice());
    EXPECT_EQ(bench.sim.LiveHandles(), 0u);
    EXPECT_FALSE(bench.watch.ReleasedUnknown());
    EXPECT_FALSE(bench.watch.PairingBroken());
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, FaultMatrix,
    ::testing::Values(
        // Connecting to device 1 (or again to device 0) while connected to device 0.
        FaultRow{"NoFault", kNothing, Connect(1, true, 0), 2, Shown::Second, Command(true)},
        FaultRow{"InterfaceDoesNotStart", On(1, [](SimDeviceConfig& c) { c.faults.init = true; }),
                 Connect(1, false, 0), 1, Shown::First, Disconnect(true)},
        FaultRow{"EnumerationLeavesNoMoreItems",
                 On(1, [](SimDeviceConfig& c) { c.faults.enumerate = SimEnumerateFault::NoMoreItems; }),
                 Connect(1, false, 1), 2, Shown::Cleared, Command(true)},
        FaultRow{"EnumerationFails", On(1, [](SimDeviceConfig& c) { c.faults.enumerate = SimEnumerateFault::Fail; }),
                 Connect(1, false, 2), 2, Shown::Cleared, Command(true)},
        FaultRow{"NoDeviceAtTheIndex", kNothing, Connect(2, false, 2), 2, Shown::Cleared, Command(true)},
        FaultRow{"NoMemoryForTheHardwareId", On(1, [](SimDeviceConfig& c) { c.faults.hardwareIdAlloc = true; }),
                 Connect(1, false, 3), 2, Shown::Cleared, Command(true)},
        FaultRow{"NoMemoryForTheDetail", On(1, [](SimDeviceConfig& c) { c.faults.detailAlloc = true; }),
                 Connect(1, false, 4), 2, Shown::Cleared, Command(true)},
        FaultRow{"InvalidLineByte", On(1, [](SimDeviceConfig& c) { c.line = 0x95; }),
                 Connect(1, false, 5), 2, Shown::Cleared, Connect(1, true, 7)},
        FaultRow{"DeviceInformationUnanswered", On(1, [](SimDeviceConfig& c) { c.silent.insert(0x20); }),
                 Connect(1, false, 5), 2, Shown::Cleared, Connect(1, true, 7)},
        FaultRow{"DeviceParametersUnanswered", On(1, [](SimDeviceConfig& c) { c.silent.insert(0x24); }),
                 Connect(1, false, 6), 2, Shown::Cleared, Connect(1, true, 7)},
        FaultRow{"OpenRefusedHeldInterfaceAnswers", kNothing, Connect(0, true, 7), 2, Shown::First, Command(true)},
        // Asked for device 1 while holding device 0: the held connection is no answer to that.
        FaultRow{"OpenOfAnotherDeviceRefused", On(1, [](SimDeviceConfig& c) { c.faults.open = true; }),
                 Connect(1, false, 8), 2, Shown::First, Command(true)},
        FaultRow{"DetailUnreadable", On(1, [](SimDeviceConfig& c) { c.faults.detailUnreadable = true; }),
                 Connect(1, false, 8), 2, Shown::First, Command(true)},
        FaultRow{"AnotherProduct", On(1, [](SimDeviceConfig& c) { c.hardwareId = "USB\\VID_04D8&PID_00E0"; }),
                 Connect(1, false, 8), 2, Shown::First, Command(true)},
        FaultRow{"HardwareIdUnreadable", On(1, [](SimDeviceConfig& c) { c.faults.hardwareIdUnreadable = true; }),
                 Connect(1, false, 8), 2, Shown::First, Command(true)},
        FaultRow{"OpenRefusedHeldInterfaceFailsInformation", On(0, [](SimDeviceConfig& c) { c.silent.insert(0x20); }),
                 Connect(0, false, 8), 2, Shown::Cleared, Command(true)},
        FaultRow{"OpenRefusedHeldInterfaceFailsParameters", On(0, [](SimDeviceConfig& c) { c.silent.insert(0x24); }),
                 Connect(0, false, 9), 2, Shown::Cleared, Command(true)},
        // A command on the connection to device 0.
        FaultRow{"Silent", On(0, [](SimDeviceConfig& c) { c.silent.insert(0xD6); }), Command(false), 2, Shown::First,
                 Command(true)},
        // Late by half the time-out again: the next command, right after, is still answered
        // within its own time-out, by that reply or its own.
        FaultRow{"LateReply", On(0, [](SimDeviceConfig& c) { c.replyDelay[0xD6] = 90ms; }), Command(false), 2,
                 Shown::First, Command(true)},
        FaultRow{"ShortReply", On(0, [](SimDeviceConfig& c) { c.shortReplies[0xD6] = 3; }), Command(true), 2,
                 Shown::First, Command(true), Temperatures{{10000, 0, 0}}},
        FaultRow{"EmptyReply", On(0, [](SimDeviceConfig& c) { c.shortReplies[0xD6] = 0; }), Command(false), 2,
                 Shown::First, Command(true)},
        FaultRow{"WrongReplyCode", On(0, [](SimDeviceConfig& c) { c.replies[0xD6] = Bytes("D9 01 02 03"); }),
                 Command(false), 2, Shown::First, Command(true)},
        FaultRow{"AccessViolationInTheTransfer", On(0, [](SimDeviceConfig& c) { c.accessViolation.insert(0xD6); }),
                 Command(false), 2, Shown::First, Command(true)},
        FaultRow{"UnplugMidExchange", kNothing, kCommandUnplugging, 2, Shown::First, Disconnect(true)},
        FaultRow{"UnplugAfterTheReply", On(0, [](SimDeviceConfig& c) { c.faults.unplugAfter = 3; }), Command(true), 2,
                 Shown::First, Command(false)},
        FaultRow{"UnpluggedAndReplugged",
                 [](SimPlatform& sim) {
                     sim.Device(0).Unplug();
                     sim.Device(0).Replug();
                 },
                 Command(false), 2, Shown::First, Disconnect(true)},
        // Disconnecting from device 0.
        FaultRow{"CloseFails", On(0, [](SimDeviceConfig& c) { c.faults.close = SimReleaseFault::Fail; }),
                 Disconnect(false), 2, Shown::First, Disconnect(true)},
        FaultRow{"AccessViolationInTheClose",
                 On(0, [](SimDeviceConfig& c) { c.faults.close = SimReleaseFault::AccessViolation; }),
                 Disconnect(false), 2, Shown::First, Disconnect(true)},
        FaultRow{"FreeFails", On(0, [](SimDeviceConfig& c) { c.faults.free = SimReleaseFault::Fail; }),
                 Disconnect(false), 1, Shown::First, Disconnect(true)},
        FaultRow{"AccessViolationInTheFree",
                 On(0, [](SimDeviceConfig& c) { c.faults.free = SimReleaseFault::AccessViolation; }),
                 Disconnect(false), 1, Shown::First, Disconnect(true)}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.fault); });

}  // namespace
