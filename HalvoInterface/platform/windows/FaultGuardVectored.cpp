// The access-violation guard for GCC (mingw-w64), which has no __try. One vectored exception
// handler, installed once for the process, acts on EXCEPTION_ACCESS_VIOLATION only, and only
// on a thread that is inside RunCatchingAccessViolation: it lets the thread continue in
// Land(), which jumps back to the guard's setjmp. Every other exception, and every fault on
// another thread, passes on untouched.
#include "platform/windows/FaultGuard.h"

#include "platform/windows/WindowsInternal.h"

#include <csetjmp>

namespace HalvoInterface::platform {
namespace {

// On x64 the jump must not unwind: the frames between the fault and the guard belong to the
// system's exception dispatch and to code we do not own. A null frame tells msvcrt's longjmp
// just to restore the registers.
#if defined(_WIN64)
#define HALVO_SETJMP(buffer) _setjmp((buffer), nullptr)
#else
#define HALVO_SETJMP(buffer) setjmp(buffer)
#endif

struct Guard {
    jmp_buf landing;
};

// The handler reads which guard is armed from a TLS slot of the system's: it runs on any
// thread that faults, so it must neither allocate nor take a lock (a compiler thread_local
// can do both on first use).
DWORD guardSlot = TLS_OUT_OF_INDEXES;

[[noreturn]] void Land() {
    auto* guard = static_cast<Guard*>(TlsGetValue(guardSlot));
    // An exception cannot be thrown from here: the stack holds the system's dispatch frames
    // and the driver's, which GCC cannot unwind. The frames jumped over own nothing.
    // NOLINTNEXTLINE(cert-err52-cpp)
    longjmp(guard->landing, 1);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    // TlsGetValue clears the last-error code; the faulting thread may still need it.
    const DWORD lastError = GetLastError();
    const bool armed = TlsGetValue(guardSlot) != nullptr;
    SetLastError(lastError);
    if (!armed) return EXCEPTION_CONTINUE_SEARCH;

    // Continue in Land() on the faulting stack, below what the faulting code used, aligned as
    // if Land() had just been called.
    CONTEXT* context = info->ContextRecord;
#if defined(_WIN64)
    context->Rsp = ((context->Rsp - 128) & ~static_cast<DWORD64>(15)) - 8;
    context->Rip = reinterpret_cast<DWORD64>(&Land);
#else
    context->Esp = ((context->Esp - 128) & ~static_cast<DWORD>(15)) - 4;
    context->Eip = reinterpret_cast<DWORD>(&Land);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Installed on first use, thread-safely, and removed when the library unloads: a handler left
// behind in unloaded code would crash the process at its next exception.
class Installation {
public:
    Installation() {
        guardSlot = TlsAlloc();
        if (guardSlot != TLS_OUT_OF_INDEXES) handler = AddVectoredExceptionHandler(1, &OnException);
    }
    ~Installation() {
        if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
        if (guardSlot != TLS_OUT_OF_INDEXES) TlsFree(guardSlot);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
    bool Active() const { return handler != nullptr; }

private:
    PVOID handler = nullptr;
};

bool Installed() {
    static const Installation installation;
    return installation.Active();
}

// The setjmp frame: nothing in it needs destroying, and nothing it changes after setjmp is
// read after the jump.
bool CallArmed(Guard& guard, void (*body)(void*), void* context) {
    if (HALVO_SETJMP(guard.landing) != 0) return false;
    TlsSetValue(guardSlot, &guard);
    body(context);
    return true;
}

// Disarms on every way out, an exception passing through included.
class Arming {
public:
    Arming() : previous(TlsGetValue(guardSlot)) {}
    ~Arming() { TlsSetValue(guardSlot, previous); }
    Arming(const Arming&) = delete;
    Arming& operator=(const Arming&) = delete;

private:
    void* previous;
};

}  // namespace

bool RunCatchingAccessViolation(void (*body)(void*), void* context) {
    if (!Installed()) {
        body(context);  // no TLS slot left in the process: run unguarded rather than not at all
        return true;
    }
    Guard guard;
    Arming arming;
    return CallArmed(guard, body, context);
}

}  // namespace HalvoInterface::platform
