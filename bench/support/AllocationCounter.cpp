// Replaces the global allocation functions with counting ones. On glibc the malloc family is
// interposed as well: a definition in the executable wins over the C library's for every
// shared library, and glibc's own entry points (__libc_malloc ...) do the work. Elsewhere
// only operator new is counted. The symbols must stay visible although the build hides
// symbols by default, or the shared libraries would not see them.
#include "support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__GNUC__) && !defined(_WIN32)
#define HALVO_BENCH_VISIBLE __attribute__((visibility("default")))
#else
#define HALVO_BENCH_VISIBLE
#endif

namespace {

std::atomic<std::uint64_t> allocations{0};

void Count() { allocations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

namespace halvo_bench {

std::uint64_t Allocations() { return allocations.load(std::memory_order_relaxed); }

#if defined(__GLIBC__)
const char* AllocationsCounted() { return "operator new and malloc"; }
#else
const char* AllocationsCounted() { return "operator new"; }
#endif

}  // namespace halvo_bench

#if defined(__GLIBC__)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

HALVO_BENCH_VISIBLE void* malloc(std::size_t size) {
    Count();
    return __libc_malloc(size);
}

HALVO_BENCH_VISIBLE void* calloc(std::size_t count, std::size_t size) {
    Count();
    return __libc_calloc(count, size);
}

HALVO_BENCH_VISIBLE void* realloc(void* pointer, std::size_t size) {
    Count();
    return __libc_realloc(pointer, size);
}

// Over-aligned operator new comes here.
HALVO_BENCH_VISIBLE void* aligned_alloc(std::size_t alignment, std::size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

HALVO_BENCH_VISIBLE int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    Count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *pointer = p;
    return 0;
}
}
#endif

// operator new goes through malloc; where malloc is counted, it counts there already.
HALVO_BENCH_VISIBLE void* operator new(std::size_t size) {
#if !defined(__GLIBC__)
    Count();
#endif
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

HALVO_BENCH_VISIBLE void operator delete(void* pointer) noexcept { std::free(pointer); }

HALVO_BENCH_VISIBLE void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
