#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    // Tells the reader of the output what allocs_per_command can see.
    benchmark::AddCustomContext("allocations_counted", halvo_bench::AllocationsCounted());
    benchmark::AddCustomContext("halvo_build_type", HALVO_BUILD_TYPE);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
