// Linked into every fuzz target. A size a platform reports as unallocatable must come back
// as a null allocation, as it would without the sanitizer, not end the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
