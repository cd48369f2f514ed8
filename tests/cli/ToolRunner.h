#ifndef HALVO_TESTS_CLI_TOOLRUNNER_H
#define HALVO_TESTS_CLI_TOOLRUNNER_H

#include <string>
#include <vector>

// Runs the built halvoctl as a child process, as a user or a script would.
namespace halvo_cli_test {

struct ToolRun {
    int exitCode = -1;  // -1 when it did not exit by itself
    std::string out;
    std::string err;

    std::vector<std::string> OutLines() const;
    std::vector<std::string> ErrLines() const;
};

// `input` is written to its standard input, which is then closed.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = std::string());

// Runs `program` (a copy of the tool) as user nobody when the test runs as root, whom no file
// mode stops; else as the test's user.
ToolRun RunToolUnprivileged(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment);

// With these variables ("NAME=value") added to the test's environment.
ToolRun RunToolWith(const std::vector<std::string>& environment, const std::vector<std::string>& args);

// Starts it, sends SIGINT once its standard output has at least `lines` lines, and waits.
ToolRun RunToolInterrupted(const std::vector<std::string>& args, std::size_t lines);

std::vector<std::string> Lines(const std::string& text);

}  // namespace halvo_cli_test

#endif
