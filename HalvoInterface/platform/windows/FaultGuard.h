#ifndef HALVOINTERFACE_PLATFORM_WINDOWS_FAULTGUARD_H
#define HALVOINTERFACE_PLATFORM_WINDOWS_FAULTGUARD_H

namespace HalvoInterface::platform {

// Runs body(context) and tells whether it returned (true) or raised an access violation that
// was caught (false). Any other exception passes on to the caller unchanged.
//
// `body` must be plain code without objects that need destroying: a caught fault leaves its
// frames (and the frames of whatever it called) without running their clean-up, as
// __except does. Calls on one thread do not nest.
bool RunCatchingAccessViolation(void (*body)(void*), void* context);

}  // namespace HalvoInterface::platform

#endif
