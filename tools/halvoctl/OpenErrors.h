#ifndef HALVOCTL_OPENERRORS_H
#define HALVOCTL_OPENERRORS_H

#include <HalvoInterface/platform/OpenErrorRecorder.h>

// The platform every command runs on remembers how the last open went, so that a status 8
// message can tell access denied from busy and name the fix.
namespace halvoctl {

using OpenErrors = HalvoInterface::platform::OpenErrorRecorder;

}  // namespace halvoctl

#endif
