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

// One session object for every line. A bad line costs one error line and nothing else; the
// exit code is 0 whatever the commands did, since their outcome is in the output.
int RunShell(Context& context) {
    const bool prompt = IsTerminal(stdin);
    const InterruptGuard guard;
    for (std::string line;;) {
        if (prompt) context.output.Stream() << "halvo> " << std::flush;
        if (!std::getline(std::cin, line) || Interrupted()) break;
        std::vector<std::string> words = Words(line);
        if (words.empty() || words.front()[0] == '#') continue;
        if (words.front() == "help") words = {"--help"};
        Command command;
        if (!ParseShellLine(words, command).run) continue;
        if (command.name == "quit") break;
        RunCommand(context, command);
        if (Interrupted()) break;
    }
    if (prompt) context.output.Stream() << std::endl;
    if (context.session.Connected()) context.session.Disconnect();
    return kDone;
}

}  // namespace halvoctl
