// The conformance table on the real Windows backend under Wine: the real SetupAPI discovery of
// a registered fake device, kernel32 opening its path, and the stand-in winusb.dll playing the
// simulator's device model behind WinUSB's calls.
#include "conformance/Conformance.h"
#include "support/StandInBench.h"

#include <gtest/gtest.h>

namespace {

using namespace halvo_conformance;
using halvo_test::FakeDevice;

class WindowsDouble : public DeviceDouble {
public:
    explicit WindowsDouble(const Timing& timing) : platform(timing.timeout) {
        HalvoStandInSetup setup = halvo_test::HealthySetup();
        setup.numberReplies = 1;
        setup.intervalMs = static_cast<unsigned>(timing.interval.count());
        HalvoStandInReset(&setup);
    }
    HalvoInterface::platform::Platform& Platform() override { return platform; }
    void Script(const std::vector<SimPlan>& plans) override { halvo_test::ScriptStandIn(plans); }
    void Replug() override { HalvoStandInReplug(); }

private:
    HalvoInterface::platform::WindowsPlatform platform;
};

class WindowsConformance : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Registered()) << "registering the fake device failed at " << fake.Error();
        ASSERT_TRUE(fake.MakeOpenable());
    }

    FakeDevice fake{L"USB\\VID_04D8&PID_00DF&REV_0100"};
};

TEST_P(WindowsConformance, HostSeesWhatTheTableSays) {
    WindowsDouble device(TimingAt(GetParam().interval));
    RunCase(device, GetParam());
    EXPECT_EQ(HalvoStandInLiveInterfaces(), 0);  // every interface started was freed
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsConformance, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return NameOf(info.param); });

}  // namespace
