/*
 * Routes a parsed command to its handler by name, and holds what several commands share: the
 * report of a failed connection and the version text.
 */
#include "Commands.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/SimPlatform.h>

namespace halvoctl {

// With JSON the failure goes out as an object first; the error line follows in both modes, with
// the prefix in front of the session's own message.
int ConnectionFailed(Context& context, const std::string& prefix) {
    if (context.output.IsJson()) context.output.Object(context.session.FailureRecord());
    context.output.Error(prefix + context.session.Failure());
    return kNoConnection;
}

namespace {

// The interface version is the library's own; no device is needed to learn it.
std::string InterfaceVersion() {
    // The device object needs a platform to be built on; nothing is connected through it here.
    HalvoInterface::platform::SimPlatform none;
    return HalvoInterface::HalvoDevice(none).GetInterfaceVersion();
}

}  // namespace

std::string VersionText() {
    return std::string("halvoctl ") + HALVOCTL_VERSION + " (library interface " + InterfaceVersion() + ")";
}

int RunVersion(Output& output) {
    const std::string interface = InterfaceVersion();
    output.Result({{"tool", HALVOCTL_VERSION}, {"interface", interface}},
                  Fields{{"halvoctl", HALVOCTL_VERSION}, {"interface", interface}});
    return kDone;
}

int RunCommand(Context& context, const Command& command) {
    if (command.name == "version") return RunVersion(context.output);
    if (command.name == "list") return RunList(context);
    if (command.name == "monitor") return RunMonitor(context, command);
#ifdef HALVOCTL_WITH_SERVE
    if (command.name == "serve") return RunServe(context, command);
#endif
    // Takes every name not matched above, including serve when HALVOCTL_WITH_SERVE is not defined.
    return RunDeviceCommand(context, command);
}

}  // namespace halvoctl
