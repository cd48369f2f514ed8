#ifndef HALVO_TESTS_WINDOWS_STANDINBENCH_H
#define HALVO_TESTS_WINDOWS_STANDINBENCH_H

#include "standin/StandIn.h"
#include "support/FakeDevice.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/WindowsPlatform.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace halvo_test {

using HalvoInterface::HalvoDevice;
using HalvoInterface::platform::WindowsPlatform;

inline HalvoStandInSetup HealthySetup() {
    HalvoStandInSetup setup{};
    setup.initResult = 1;
    setup.freeResult = 1;
    return setup;
}

inline std::vector<HalvoStandInCall> StandInCalls() {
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

// The real Windows backend on the real discovery under Wine: a registered fake device whose
// path opens, the stand-in winusb.dll behind it, and a short pipe time-out.
class StandInBench : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Registered()) << "registering the fake device failed at " << fake.Error();
        ASSERT_TRUE(fake.MakeOpenable());
        HalvoStandInReset(&setup);
    }

    bool Connect(std::uint8_t* status = nullptr) {
        std::uint8_t ignored = 0xFF;
        return device.ConnectDevice(0, status ? status : &ignored);
    }

    void Configure() { HalvoStandInConfigure(&setup); }

    HalvoStandInSetup setup = HealthySetup();
    FakeDevice fake{L"USB\\VID_04D8&PID_00DF&REV_0100"};
    WindowsPlatform platform{std::chrono::milliseconds(50)};
    HalvoDevice device{platform};
};

}  // namespace halvo_test

#endif
