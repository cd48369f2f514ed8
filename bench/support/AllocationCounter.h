#ifndef HALVO_BENCH_ALLOCATIONCOUNTER_H
#define HALVO_BENCH_ALLOCATIONCOUNTER_H

#include <cstdint>

// Counts heap allocations of the whole process, made by any thread: every global operator
// new and, on glibc, every malloc, calloc and realloc too, so that allocations inside C
// libraries (libusb) are seen. Linked into halvo-bench exactly once.
namespace halvo_bench {

std::uint64_t Allocations();

// What is counted, for the report: "operator new and malloc" or "operator new".
const char* AllocationsCounted();

}  // namespace halvo_bench

#endif
