// One exchange (a 64-byte command out, its reply in) against an emulated device, measured
// twice in one run: in raw libusb calls, and through HalvoDevice on LibusbPlatform. The
// emulation is slow in itself; the ratio of the two is the figure that carries over.
// halvo-bench restarts itself under umockdev's preload library for these.
#include "UsbEmulator.h"
#include "support/Pairs.h"
#include "support/Recovery.h"
#include "support/Rig.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/LibusbPlatform.h>

#include <benchmark/benchmark.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>

namespace {

void CountExchanges(benchmark::State& state) {
    state.counters["exchanges_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Libusb_Raw(benchmark::State& state) {
    halvo_emu::UsbEmulator emulator;
    emulator.Add();
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        state.SkipWithError("libusb_init failed");
        return;
    }
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, 0x04D8, 0x00DF);
    if (handle == nullptr || libusb_claim_interface(handle, 0) != LIBUSB_SUCCESS) {
        state.SkipWithError("cannot open the emulated device");
        if (handle != nullptr) libusb_close(handle);
        libusb_exit(context);
        return;
    }
    unsigned char command[64] = {0xD6};
    unsigned char reply[64] = {};
    // libusb allocates inside its synchronous transfers: counted here as libusb's own.
    const halvo_bench::AllocationsPerCommand allocations;
    for (auto _ : state) {
        int written = 0, read = 0;
        const int out = libusb_interrupt_transfer(handle, 0x01, command, sizeof command, &written, 1000);
        const int in = libusb_interrupt_transfer(handle, 0x81, reply, sizeof reply, &read, 1000);
        if (out != LIBUSB_SUCCESS || in != LIBUSB_SUCCESS || reply[0] != 0xD7) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    allocations.Report(state);
    CountExchanges(state);
    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(context);
}
BENCHMARK(BM_Libusb_Raw)->UseRealTime();

void BM_Libusb_GetTemperature(benchmark::State& state) {
    halvo_emu::UsbEmulator emulator;
    emulator.Add();
    HalvoInterface::platform::LibusbPlatform platform(std::chrono::milliseconds(1000));
    HalvoInterface::HalvoDevice device(platform);
    std::uint8_t status = 0xEE;
    if (!device.ConnectDevice(0, &status)) {
        state.SkipWithError("cannot connect to the emulated device");
        return;
    }
    const halvo_bench::AllocationsPerCommand allocations;
    for (auto _ : state) {
        std::int32_t t1 = 0, t2 = 0, t3 = 0;
        if (!device.GetTemperature(&t1, &t2, &t3)) {
            state.SkipWithError("GetTemperature failed");
            break;
        }
        benchmark::DoNotOptimize(t1);
    }
    allocations.Report(state);
    CountExchanges(state);
    device.DisconnectDevice();
}
BENCHMARK(BM_Libusb_GetTemperature)->UseRealTime();

// The library against the backend's own transfers, in pairs (support/Pairs.h) on the pipes the
// library holds: the emulation's speed drifts by more than the library's share.
void BM_Libusb_Paired_GetTemperature_Over_Raw(benchmark::State& state) {
    constexpr int kBatch = 8;
    halvo_emu::UsbEmulator emulator;
    emulator.Add();
    HalvoInterface::platform::LibusbPlatform platform(std::chrono::milliseconds(1000));
    halvo_bench::Capture capture(platform);
    HalvoInterface::HalvoDevice device(capture);
    std::uint8_t status = 0xEE;
    if (!device.ConnectDevice(0, &status) || capture.held == nullptr) {
        state.SkipWithError("cannot connect to the emulated device");
        return;
    }
    std::uint8_t command[64] = {0xD6};
    std::uint8_t reply[64] = {};
    bool failed = false;
    auto raw = [&] {
        for (int i = 0; i < kBatch; ++i) {
            capture.WritePipe(capture.held, 0x01, command, sizeof command);
            const auto read =
                capture.ReadPipe(capture.held, 0x81, reply, sizeof reply, std::chrono::milliseconds(1000));
            if (read.transferred != sizeof reply || reply[0] != 0xD7) failed = true;
        }
    };
    auto library = [&] {
        for (int i = 0; i < kBatch; ++i) {
            std::int32_t t1 = 0, t2 = 0, t3 = 0;
            if (!device.GetTemperature(&t1, &t2, &t3)) failed = true;
            benchmark::DoNotOptimize(t1);
        }
    };
    halvo_bench::MeasurePairs(state, library, raw);
    if (failed) state.SkipWithError("an exchange failed");
    device.DisconnectDevice();
}
BENCHMARK(BM_Libusb_Paired_GetTemperature_Over_Raw)->UseRealTime();

// The first command after each kind of fault through libusb (support/Recovery.h).
void MeasureOnLibusb(benchmark::State& state, halvo_bench::FaultKind fault) {
    halvo_emu::UsbEmulator emulator;
    halvo_emu::EmulatedDevice& emulated = emulator.Add();
    HalvoInterface::platform::LibusbPlatform platform(halvo_bench::kRecoveryTimeout);
    HalvoInterface::HalvoDevice device(platform);
    std::uint8_t status = 0xEE;
    if (!device.ConnectDevice(0, &status)) {
        state.SkipWithError("cannot connect to the emulated device");
        return;
    }
    halvo_bench::MeasureFirstAfter(
        state, device, [&](const std::vector<halvo_bench::SimPlan>& plans) { emulated.Script(plans); },
        fault);
    device.DisconnectDevice();
}

const int kLibusbRecoveries =
    (halvo_bench::RegisterRecoveryBenchmarks("BM_Libusb_Recovery", MeasureOnLibusb), 0);

}  // namespace
