#include <HalvoInterface/platform/Platform.h>

namespace HalvoInterface::platform {

StaleInputListener::~StaleInputListener() = default;

Platform::~Platform() = default;

void Platform::SetStaleInputListener(StaleInputListener*) {}

}  // namespace HalvoInterface::platform
