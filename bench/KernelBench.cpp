// halvo-kernel-bench: GetTemperature through the library on its libusb backend against a raw
// synchronous libusb write-then-read of the same command, on a real kernel's USB stack
// (bench/run-kernel runs it in a QEMU guest with the device behind usb-redir). The recovery rows
// of the same program are in KernelRecoveryBench.cpp.
//
// The two sides are measured in pairs, a block of one and a block of the other in turns, so
// that a drift of the emulation's speed touches both alike. A device takes one claim at a
// time, so each block opens its side, warms it up with one exchange, runs its exchanges timed
// and closes again; opening and closing are outside the timed part.
#include "support/Recovery.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/LibusbPlatform.h>

#include <benchmark/benchmark.h>
#include <libusb.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kReadings = 0xD6;
constexpr unsigned kTimeoutMs = 1000;

// The device in plain libusb calls, as a host without the library would talk to it.
class RawSide {
public:
    RawSide() : ready(libusb_init(&context) == LIBUSB_SUCCESS) { command[0] = kReadings; }
    ~RawSide() {
        Close();
        if (ready) libusb_exit(context);
    }
    RawSide(const RawSide&) = delete;
    RawSide& operator=(const RawSide&) = delete;

    bool Open() {
        if (!ready) return false;
        handle = libusb_open_device_with_vid_pid(context, 0x04D8, 0x00DF);
        if (handle == nullptr) return false;
        libusb_set_auto_detach_kernel_driver(handle, 1);
        if (libusb_claim_interface(handle, 0) != LIBUSB_SUCCESS) {
            Close();
            return false;
        }
        return Exchange();
    }
    void Close() {
        if (handle == nullptr) return;
        libusb_release_interface(handle, 0);
        libusb_close(handle);
        handle = nullptr;
    }
    bool Exchange() {
        int written = 0, read = 0;
        const int out =
            libusb_interrupt_transfer(handle, 0x01, command, sizeof command, &written, kTimeoutMs);
        const int in = libusb_interrupt_transfer(handle, 0x81, reply, sizeof reply, &read, kTimeoutMs);
        benchmark::DoNotOptimize(reply);
        return out == LIBUSB_SUCCESS && in == LIBUSB_SUCCESS && read == sizeof reply &&
               reply[0] == kReadings + 1;
    }

private:
    libusb_context* context = nullptr;
    bool ready;
    libusb_device_handle* handle = nullptr;
    unsigned char command[64] = {};
    unsigned char reply[64] = {};
};

// The same command as a host of the library sends it. Connecting already exchanges two
// commands, which warms the pipes as the raw side's first exchange does.
class LibrarySide {
public:
    LibrarySide() : platform(std::chrono::milliseconds(kTimeoutMs)), device(platform) {}

    bool Open() {
        std::uint8_t status = 0xEE;
        return device.ConnectDevice(0, &status);
    }
    void Close() { device.DisconnectDevice(); }
    bool Exchange() {
        std::int32_t t1 = 0, t2 = 0, t3 = 0;
        const bool ok = device.GetTemperature(&t1, &t2, &t3);
        benchmark::DoNotOptimize(t1);
        return ok;
    }

private:
    HalvoInterface::platform::LibusbPlatform platform;
    HalvoInterface::HalvoDevice device;
};

// Opens the side, times `count` exchanges and closes it again: their seconds, or a negative
// number when the side did not open or an exchange failed.
template <typename Side>
double TimeBlock(Side& side, int count) {
    using Clock = std::chrono::steady_clock;
    if (!side.Open()) return -1;
    bool ok = true;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) ok = side.Exchange() && ok;
    const Clock::time_point end = Clock::now();
    side.Close();
    return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Each iteration is one pair of blocks; its time is the two blocks' timed parts. Counters:
// library_per_second and raw_per_second over every timed exchange of the run, and "ratio",
// the median over the pairs of library rate / raw rate (above 1: the library was faster).
void BM_Kernel_Paired_GetTemperature_Over_Raw(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    LibrarySide library;
    RawSide raw;
    std::vector<double> ratios;
    double libraryTime = 0, rawTime = 0;
    bool rawFirst = true;
    for (auto _ : state) {
        double r = 0, l = 0;
        if (rawFirst) {
            r = TimeBlock(raw, block);
            l = TimeBlock(library, block);
        } else {
            l = TimeBlock(library, block);
            r = TimeBlock(raw, block);
        }
        rawFirst = !rawFirst;
        if (r <= 0 || l <= 0) {
            state.SkipWithError(r <= 0 ? "a raw libusb block failed" : "a GetTemperature block failed");
            break;
        }
        state.SetIterationTime(r + l);
        libraryTime += l;
        rawTime += r;
        ratios.push_back(r / l);
    }
    if (ratios.empty()) return;
    const double exchanges = static_cast<double>(ratios.size()) * block;
    state.counters["library_per_second"] = exchanges / libraryTime;
    state.counters["raw_per_second"] = exchanges / rawTime;
    state.counters["ratio"] = Median(ratios);
    state.counters["pairs"] = static_cast<double>(ratios.size());
}
BENCHMARK(BM_Kernel_Paired_GetTemperature_Over_Raw)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The kernel whose USB stack was measured, for the reader of the report.
    utsname system{};
    if (uname(&system) == 0)
        benchmark::AddCustomContext("kernel", std::string(system.sysname) + " " + system.release);
    benchmark::AddCustomContext("recovery_timeout_ms", std::to_string(halvo_bench::kRecoveryTimeout.count()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
