/*
 * Passes each open on to the wrapped platform and keeps the error code of the latest one,
 * successes included, until Reset or another open replaces it.
 */
#include <HalvoInterface/platform/OpenErrorRecorder.h>

namespace HalvoInterface::platform {

OpenErrorRecorder::OpenErrorRecorder(Platform& inner) : PlatformDecorator(inner), tried(false), lastError(0) {}
OpenErrorRecorder::~OpenErrorRecorder() = default;

OpenResult OpenErrorRecorder::OpenPath(const char16_t* path) {
    const OpenResult result = Inner().OpenPath(path);
    lastError = result.lastError;
    tried = true;
    return result;
}

void OpenErrorRecorder::Reset() {
    tried = false;
    lastError = 0;
}

}  // namespace HalvoInterface::platform
