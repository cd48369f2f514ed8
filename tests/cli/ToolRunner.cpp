#include "ToolRunner.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>

namespace halvo_cli_test {
namespace {

// Nothing the tool does against the simulator takes long; a hung tool is killed after this.
constexpr auto kLimit = std::chrono::seconds(60);

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe(fd) != 0) fd[0] = fd[1] = -1;
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void CloseEnd(int end) {
        if (fd[end] >= 0) close(fd[end]);
        fd[end] = -1;
    }
};

// AddressSanitizer reports each allocation it refuses (the no-memory profiles ask for one on
// purpose); that line is the sanitizer's, not the tool's.
std::string WithoutAllocationWarnings(const std::string& text) {
    static const std::regex warning(
        R"(==\d+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n)");
    return std::regex_replace(text, warning, "");
}

std::size_t CountLines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The child's environment is made here, before the fork: a setenv in the test's process would
// race with the getenv of its other threads (umockdev's), and the child may only exec.
ToolRun Run(const std::vector<std::string>& args, const std::string& input, std::size_t interruptAfterLines,
            const std::string& program = HALVOCTL_PATH, bool unprivileged = false,
            const std::vector<std::string>& extraEnvironment = {}) {
    signal(SIGPIPE, SIG_IGN);  // a tool that exits before reading its input must not kill the test
    Pipe in, out, err;
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(&variable[0]);
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        dup2(in.fd[0], 0);
        dup2(out.fd[1], 1);
        dup2(err.fd[1], 2);
        for (int f : {in.fd[0], in.fd[1], out.fd[0], out.fd[1], err.fd[0], err.fd[1]}) close(f);
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    in.CloseEnd(0);
    out.CloseEnd(1);
    err.CloseEnd(1);
    ToolRun run;
    if (child < 0) return run;

    // The input is small: it fits the pipe, so writing it all first cannot block.
    if (!input.empty()) {
        ssize_t written = write(in.fd[1], input.data(), input.size());
        (void)written;
    }
    in.CloseEnd(1);

    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    bool interrupted = false;
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
        if (poll(fds, 2, 100) < 0 && errno != EINTR) break;
        Pipe* pipes[2] = {&out, &err};
        std::string* texts[2] = {&run.out, &run.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0)
                pipes[i]->CloseEnd(0);
            else
                texts[i]->append(buffer, static_cast<std::size_t>(n));
        }
        if (interruptAfterLines > 0 && !interrupted && CountLines(run.out) >= interruptAfterLines) {
            kill(child, SIGINT);
            interrupted = true;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = WithoutAllocationWarnings(run.err);
    return run;
}

}  // namespace

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> ToolRun::OutLines() const { return Lines(out); }
std::vector<std::string> ToolRun::ErrLines() const { return Lines(err); }

ToolRun RunTool(const std::vector<std::string>& args, const std::string& input) {
    return Run(args, input, 0);
}

ToolRun RunToolWith(const std::vector<std::string>& environment, const std::vector<std::string>& args) {
    return Run(args, "", 0, HALVOCTL_PATH, false, environment);
}

ToolRun RunToolUnprivileged(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment) {
    return Run(args, "", 0, program, true, environment);
}

ToolRun RunToolInterrupted(const std::vector<std::string>& args, std::size_t lines) {
    return Run(args, "", lines);
}

}  // namespace halvo_cli_test
