#ifndef HALVO_TESTS_ALLOCATIONCOUNT_H
#define HALVO_TESTS_ALLOCATIONCOUNT_H

#include <cstdint>

namespace halvo_test {

struct Allocations {
    std::int64_t blocks;  // allocated with operator new and not yet deleted
    std::int64_t bytes;
    bool operator==(const Allocations& o) const { return blocks == o.blocks && bytes == o.bytes; }
};

// What the whole program holds right now. Only a test executable that links
// AllocationCount.cpp counts: that file replaces the global operator new and delete.
Allocations LiveAllocations();

// The resident set size of this process in bytes, 0 where it cannot be read.
std::int64_t ResidentBytes();

}  // namespace halvo_test

#endif
