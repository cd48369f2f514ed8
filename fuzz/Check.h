#ifndef HALVO_FUZZ_CHECK_H
#define HALVO_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

// A broken invariant ends the run the way a crash does, so that the fuzzer keeps the input.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : halvo_fuzz::Broken(#condition, __FILE__, __LINE__))

namespace halvo_fuzz {

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace halvo_fuzz

#endif
