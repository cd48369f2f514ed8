// The conformance table on the simulated device.
#include "conformance/Conformance.h"

#include <gtest/gtest.h>

namespace {

using namespace halvo_conformance;
using HalvoInterface::platform::SimDeviceConfig;
using HalvoInterface::platform::SimPlatform;

class SimDouble : public DeviceDouble {
public:
    SimDouble() {
        SimDeviceConfig config;
        config.numberReplies = true;
        sim.AddDevice(config);
        sim.SetTimeout(kTimeout);
    }
    HalvoInterface::platform::Platform& Platform() override { return sim; }
    void Script(const std::vector<SimPlan>& plans) override { sim.Device(0).Script(plans); }
    void Replug() override { sim.Device(0).Replug(); }

private:
    SimPlatform sim;
};

class SimConformance : public ::testing::TestWithParam<Scenario> {};

TEST_P(SimConformance, HostSeesWhatTheTableSays) {
    SimDouble device;
    RunScenario(device, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, SimConformance, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return NameOf(info.param); });

}  // namespace
