// The library's cost per command: the bare 64-byte write and read on the simulated
// platform, against the same exchange made by the library's commands.
#include "support/Rig.h"

#include <array>

namespace {

using namespace halvo_bench;
using HalvoInterface::platform::InterfaceHandle;
using HalvoInterface::platform::OpenResult;
using HalvoInterface::platform::Platform;
using HalvoInterface::platform::TransferResult;

constexpr std::size_t kPacket = 64;
constexpr std::uint8_t kPipeOut = 0x01;
constexpr std::uint8_t kPipeIn = 0x81;
constexpr std::uint8_t kReadings = 0xD6;

// Device 0 opened and started straight through the platform, as a host without the
// library would do it.
class RawInterface {
public:
    explicit RawInterface(Platform& platform, const std::u16string& path) : platform(platform) {
        const OpenResult opened = platform.OpenPath(path.c_str());
        if (opened.lastError != 0) return;
        device = opened.handle;
        if (platform.StartInterface(device, &iface) != 1) iface = nullptr;
    }
    ~RawInterface() {
        if (iface) platform.FreeInterface(iface);
        if (device) platform.CloseDevice(device);
    }
    RawInterface(const RawInterface&) = delete;
    RawInterface& operator=(const RawInterface&) = delete;

    Platform& platform;
    HalvoInterface::platform::DeviceHandle device = nullptr;
    InterfaceHandle iface = nullptr;
};

void BM_Raw_Exchange(benchmark::State& state) {
    SimPlatform sim{SimDeviceConfig()};
    RawInterface raw(sim, sim.Device(0).Path());
    Platform& platform = raw.platform;  // through the interface, as the library calls it
    std::array<std::uint8_t, kPacket> command{};
    command[0] = kReadings;
    std::array<std::uint8_t, kPacket> reply{};
    std::int64_t failures = raw.iface ? 0 : 1;
    const AllocationsPerCommand allocations;
    for (auto _ : state) {
        platform.WritePipe(raw.iface, kPipeOut, command.data(), kPacket);
        const TransferResult read = platform.ReadPipe(raw.iface, kPipeIn, reply.data(), kPacket);
        if (read.transferred != kPacket || reply[0] != kReadings + 1) ++failures;
        benchmark::DoNotOptimize(reply);
    }
    allocations.Report(state);
    RequireNoFailures(state, failures, "the raw exchange failed");
}
BENCHMARK(BM_Raw_Exchange);

void BM_GetTemperature(benchmark::State& state) {
    ConnectedSim rig;
    std::int64_t failures = rig.connected ? 0 : 1;
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    const AllocationsPerCommand allocations;
    for (auto _ : state) {
        if (!rig.device.GetTemperature(&t1, &t2, &t3)) ++failures;
        benchmark::DoNotOptimize(t1);
        benchmark::DoNotOptimize(t2);
        benchmark::DoNotOptimize(t3);
    }
    allocations.Report(state);
    RequireNoFailures(state, failures, "GetTemperature failed");
}
BENCHMARK(BM_GetTemperature);

void BM_SetMainValue(benchmark::State& state) {
    ConnectedSim rig;
    std::int64_t failures = rig.connected ? 0 : 1;
    std::int32_t value = 0;
    std::uint8_t protect = 0;
    const AllocationsPerCommand allocations;
    for (auto _ : state) {
        if (!rig.device.SetMainValue(value, false, &protect)) ++failures;
        value = (value + 1) & 0xFFFF;
        benchmark::DoNotOptimize(protect);
    }
    allocations.Report(state);
    RequireNoFailures(state, failures, "SetMainValue failed");
}
BENCHMARK(BM_SetMainValue);

}  // namespace
