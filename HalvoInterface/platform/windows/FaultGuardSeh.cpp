// The access-violation guard where the compiler has structured exception handling (MSVC,
// clang-cl): a frame-based handler around the call, so the system's own handlers inside the
// call see their exceptions first.
#include "platform/windows/FaultGuard.h"

#include "platform/windows/WindowsInternal.h"

namespace HalvoInterface::platform {

bool RunCatchingAccessViolation(void (*body)(void*), void* context) {
    __try {
        body(context);
    } __except (GetExceptionCode() == EXCEPTION_ACCESS_VIOLATION ? EXCEPTION_EXECUTE_HANDLER
                                                                 : EXCEPTION_CONTINUE_SEARCH) {
        return false;
    }
    return true;
}

}  // namespace HalvoInterface::platform
