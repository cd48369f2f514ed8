#include <HalvoInterface/platform/Platform.h>

namespace HalvoInterface::platform {

Platform::~Platform() = default;

}  // namespace HalvoInterface::platform
