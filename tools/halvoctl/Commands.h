#ifndef HALVOCTL_COMMANDS_H
#define HALVOCTL_COMMANDS_H

#include <HalvoInterface/platform/OpenErrorRecorder.h>
#include "Options.h"
#include "Output.h"
#include "Session.h"

#include <functional>
#include <memory>

// The commands. Each returns its exit code: 0 done, 1 the command failed (the line says why),
// 3 no connection (then the info object of the attempt is printed instead of the command's).
namespace halvoctl {

enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kNoConnection = 3 };

// A new platform for one device, or null: see Context::ownPlatform.
using PlatformMaker = std::function<std::unique_ptr<HalvoInterface::platform::Platform>()>;

struct Context {
    HalvoInterface::platform::OpenErrorRecorder& platform;
    Session& session;
    Output& output;
    // Where devices connected side by side are better each on a platform of its own (the
    // native one: libusb before 1.0.27 has the transfers of one platform take turns), this
    // makes one; empty where they must share `platform` (simulated devices, a trace).
    PlatformMaker ownPlatform;
};

// Any command but shell.
int RunCommand(Context& context, const Command& command);

// Prints why the session could not connect (after `prefix`); returns kNoConnection.
int ConnectionFailed(Context& context, const std::string& prefix = std::string());

int RunVersion(Output& output);
int RunList(Context& context);
int RunMonitor(Context& context, const Command& command);
int RunDeviceCommand(Context& context, const Command& command);

// The dashboard: serves it until Ctrl-C, then disconnects; 0 then.
int RunServe(Context& context, const Command& command);

// The session's commands from standard input until its end or "quit"; always 0.
int RunShell(Context& context);

}  // namespace halvoctl

#endif
