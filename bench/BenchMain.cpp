#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#if defined(HALVO_BENCH_LIBUSB)
#include "UsbEmulator.h"
#endif

int main(int argc, char** argv) {
#if defined(HALVO_BENCH_LIBUSB)
    // The libusb benchmarks talk to an emulated device, which needs umockdev's preload
    // library in the process from its start.
    if (!halvo_emu::RestartUnderPreload(argv)) return 1;
#endif
    // Tells the reader of the output what allocs_per_command can see.
    benchmark::AddCustomContext("allocations_counted", halvo_bench::AllocationsCounted());
    benchmark::AddCustomContext("halvo_build_type", HALVO_BUILD_TYPE);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
