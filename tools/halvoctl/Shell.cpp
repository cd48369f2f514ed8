#include "Commands.h"
#include "Interrupt.h"
#include "OsSupport.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace halvoctl {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

// One session object for every line. A bad line costs its error line, and the session goes
// on unless told to stop; a script learns from the exit code that something failed, and from
// the line number which.
int RunShell(Context& context, const Command& shell) {
    const bool prompt = IsTerminal(stdin);
    const InterruptGuard guard;
    int firstFailure = kDone;
    std::size_t number = 0;
    for (std::string line;;) {
        if (prompt) context.output.Stream() << "halvo> " << std::flush;
        if (!std::getline(std::cin, line) || Interrupted()) break;
        ++number;
        std::vector<std::string> words = Words(line);
        if (words.empty() || words.front()[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        Command command;
        const Parsed parsed = ParseShellLine(words, command, where);
        int code = parsed.exitCode;
        if (parsed.run) {
            if (command.name == "quit") break;
            context.output.SetErrorPrefix(where);
            code = RunCommand(context, command);
            context.output.SetErrorPrefix("");
        }
        if (code != kDone && firstFailure == kDone) firstFailure = code;
        if ((code != kDone && shell.stopOnError) || Interrupted()) break;
    }
    if (prompt) context.output.Stream() << std::endl;
    if (context.session.Connected()) context.session.Disconnect();
    return firstFailure;
}

}  // namespace halvoctl
