// The conformance table through real libusb, on the emulated device: the simulator's device
// model behind usbdevfs URBs, with the same plans, numbering and times.
#include "UsbBench.h"
#include "conformance/Conformance.h"

#include <gtest/gtest.h>

namespace {

using namespace halvo_conformance;
using halvo_test::DeviceShape;
using halvo_test::UsbBench;

DeviceShape Numbered(const Timing& timing) {
    DeviceShape shape;
    shape.identity.numberReplies = true;
    shape.identity.interval = timing.interval;
    return shape;
}

class UsbDouble : public DeviceDouble {
public:
    explicit UsbDouble(const Timing& timing) : bench({Numbered(timing)}, timing.timeout) {}
    HalvoInterface::platform::Platform& Platform() override { return *bench.platform; }
    void Script(const std::vector<SimPlan>& plans) override { bench.dev().Script(plans); }
    void Replug() override { bench.dev().Replug(); }

private:
    UsbBench bench;
};

class LibusbConformance : public ::testing::TestWithParam<Case> {};

TEST_P(LibusbConformance, HostSeesWhatTheTableSays) {
    UsbDouble device(TimingAt(GetParam().interval));
    RunCase(device, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, LibusbConformance, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return NameOf(info.param); });

}  // namespace
