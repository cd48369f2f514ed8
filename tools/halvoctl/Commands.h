#ifndef HALVOCTL_COMMANDS_H
#define HALVOCTL_COMMANDS_H

#include <HalvoInterface/platform/OpenErrorRecorder.h>
#include "Options.h"
#include "Output.h"
#include "Session.h"

// The commands. Each returns its exit code: 0 done, 1 the command failed (the line says why),
// 3 no connection (then the info object of the attempt is printed instead of the command's).
namespace halvoctl {

enum ExitCode { kDone = 0, kRefused = 1, kUsage = 2, kNoConnection = 3 };

struct Context {
    HalvoInterface::platform::OpenErrorRecorder& platform;
    Session& session;
    Output& output;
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
