// The conformance table on the simulated device.
#include "conformance/Conformance.h"

#include <gtest/gtest.h>

namespace {

using namespace halvo_conformance;
using HalvoInterface::platform::SimDeviceConfig;
using HalvoInterface::platform::SimPlatform;

class SimDouble : public DeviceDouble {
public:
    explicit SimDouble(const Timing& timing) {
        SimDeviceConfig config;
        config.numberReplies = true;
        config.interval = timing.interval;
        sim.AddDevice(config);
        sim.SetTimeout(timing.timeout);
    }
    HalvoInterface::platform::Platform& Platform() override { return sim; }
    void Script(const std::vector<SimPlan>& plans) override { sim.Device(0).Script(plans); }
    void Replug() override { sim.Device(0).Replug(); }

private:
    SimPlatform sim;
};

class SimConformance : public ::testing::TestWithParam<Case> {};

TEST_P(SimConformance, HostSeesWhatTheTableSays) {
    SimDouble device(TimingAt(GetParam().interval));
    RunCase(device, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, SimConformance, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return NameOf(info.param); });

}  // namespace
