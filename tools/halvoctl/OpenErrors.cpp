#include "OpenErrors.h"

namespace halvoctl {

HalvoInterface::platform::OpenResult OpenErrors::OpenPath(const char16_t* path) {
    const HalvoInterface::platform::OpenResult result = Inner().OpenPath(path);
    tried = true;
    lastError = result.lastError;
    return result;
}

void OpenErrors::Reset() {
    tried = false;
    lastError = 0;
}

}  // namespace halvoctl
