#ifndef HALVO_TESTS_WINDOWS_STANDINBENCH_H
#define HALVO_TESTS_WINDOWS_STANDINBENCH_H

#include "standin/StandIn.h"
#include "support/FakeDevice.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/SimPlatform.h>
#include <HalvoInterface/platform/WindowsPlatform.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace halvo_test {

using HalvoInterface::HalvoDevice;
using HalvoInterface::platform::WindowsPlatform;

// The zeroed setup alone would not do: with initResult or freeResult at 0, WinUsb_Initialize and
// WinUsb_Free report failure.
inline HalvoStandInSetup HealthySetup() {
    HalvoStandInSetup setup{};
    setup.initResult = 1;
    setup.freeResult = 1;
    return setup;
}

inline std::vector<HalvoStandInCall> StandInCalls() {
    // The first call copies nothing and returns the count, which sizes the vector that the second
    // call fills.
    std::vector<HalvoStandInCall> calls(HalvoStandInCalls(nullptr, 0));
    HalvoStandInCalls(calls.data(), static_cast<int>(calls.size()));
    return calls;
}

// The functions called, in order, from call `from` on.
inline std::vector<int> StandInFunctions(std::size_t from = 0) {
    std::vector<int> functions;
    const std::vector<HalvoStandInCall> calls = StandInCalls();
    for (std::size_t i = from; i < calls.size(); ++i) functions.push_back(calls[i].function);
    return functions;
}

// One call in a few words: "write 01 d6", "read 81 d7", "read 81 timeout", "policy 81 10"
// (a PIPE_TRANSFER_TIMEOUT), "flush 81", "reset 81", "init", "free".
inline std::string Describe(const HalvoStandInCall& call) {
    char text[64];
    const char* outcome = nullptr;
    // The outcome is used only for reads and writes that failed. A code not listed, including 0
    // from a read that throws, comes out as "failed".
    switch (call.error) {
        case 121: outcome = "timeout"; break;  // ERROR_SEM_TIMEOUT
        case 31: outcome = "halted"; break;    // ERROR_GEN_FAILURE
        case 22:                               // ERROR_BAD_COMMAND
        case 433:                              // ERROR_NO_SUCH_DEVICE
        case 1167: outcome = "gone"; break;    // ERROR_DEVICE_NOT_CONNECTED
        default: outcome = "failed"; break;
    }
    // Only reads and writes show whether they worked; for the other functions a failed call gives
    // the same text as a successful one, so check call.ok there.
    switch (call.function) {
        case kStandInInitialize: return "init";
        case kStandInFree: return "free";
        case kStandInSetPipePolicy:
            std::snprintf(text, sizeof text, "policy %02x %lu", call.pipe, call.value);
            return text;
        case kStandInFlushPipe: std::snprintf(text, sizeof text, "flush %02x", call.pipe); return text;
        case kStandInResetPipe: std::snprintf(text, sizeof text, "reset %02x", call.pipe); return text;
        case kStandInWritePipe:
        case kStandInReadPipe: {
            const char* what = call.function == kStandInWritePipe ? "write" : "read";
            // Failure is tested first, since a failed call may also have transferred nothing. A
            // successful one without data is "empty", as its code of 0 would otherwise look like a
            // real byte: "read 81 00".
            if (call.ok == 0)
                std::snprintf(text, sizeof text, "%s %02x %s", what, call.pipe, outcome);
            else if (call.transferred == 0)
                std::snprintf(text, sizeof text, "%s %02x empty", what, call.pipe);
            else
                std::snprintf(text, sizeof text, "%s %02x %02x", what, call.pipe, call.code);
            return text;
        }
        default: return "unknown";
    }
}

// The calls from call `from` on, described.
inline std::vector<std::string> DescribedCalls(std::size_t from = 0) {
    std::vector<std::string> described;
    const std::vector<HalvoStandInCall> calls = StandInCalls();
    for (std::size_t i = from; i < calls.size(); ++i) described.push_back(Describe(calls[i]));
    return described;
}

// The device's plans for its next commands (SimDevice::Script), across the DLL boundary.
inline void ScriptStandIn(const std::vector<HalvoInterface::platform::SimPlan>& plans) {
    std::vector<HalvoStandInPlan> script;
    for (const HalvoInterface::platform::SimPlan& plan : plans) {
        // The plan crosses the boundary with an unsigned delay, where -1 would wrap to 4294967295
        // ms, so negative delays become 0.
        const long long delay = plan.delay.count();
        script.push_back(HalvoStandInPlan{static_cast<int>(plan.kind),
                                          static_cast<unsigned>(delay < 0 ? 0 : delay),
                                          static_cast<unsigned>(plan.length), plan.code});
    }
    HalvoStandInScript(script.data(), static_cast<int>(script.size()));
}

// The real Windows backend on the real discovery under Wine: a registered fake device whose
// path opens, the stand-in winusb.dll behind it, and a short pipe time-out.
class StandInBench : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Registered()) << "registering the fake device failed at " << fake.Error();
        ASSERT_TRUE(fake.MakeOpenable());
        HalvoStandInReset(&setup);
    }

    // A test that doesn't care about the status can leave it out; ConnectDevice still gets a valid
    // place to write it.
    bool Connect(std::uint8_t* status = nullptr) {
        std::uint8_t ignored = 0xFF;
        return device.ConnectDevice(0, status ? status : &ignored);
    }

    void Configure() { HalvoStandInConfigure(&setup); }

    // The order of these members matters: they are destroyed in reverse, so `device` goes before
    // the platform it was built on, and both go before the fake registration is removed.
    HalvoStandInSetup setup = HealthySetup();
    FakeDevice fake{L"USB\\VID_04D8&PID_00DF&REV_0100"};
    WindowsPlatform platform{std::chrono::milliseconds(50)};
    HalvoDevice device{platform};
};

}  // namespace halvo_test

#endif
