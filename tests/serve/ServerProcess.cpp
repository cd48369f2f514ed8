/*
 * Starts halvoctl with fork and execv, its output sent to two files, and polls the output file
 * until the address appears or the child exits. The child's pid carries the state: it is positive
 * while the process has still to be reaped and -1 afterwards, and both Reap and the destructor go
 * by it.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

namespace halvo_serve_test {
namespace {

// Nothing the server does against the simulator takes long; a hung one is killed after this.
constexpr auto kLimit = std::chrono::seconds(30);

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ServerProcess::ServerProcess(const std::string& dir, const std::vector<std::string>& args)
    : outPath(dir + "/serve.out"), errPath(dir + "/serve.err") {
    // Owns the text that `argv` points into, so it must not change once the pointers are taken.
    // execv needs the null pointer at the end.
    std::vector<std::string> argvText = {HALVOCTL_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The files of an earlier server in the same folder must not be taken for this one's.
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    if (child < 0) return;
    static const std::regex address(R"(http://([^/\s]+):(\d+)/#token=([0-9a-f]+))");
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    // If the limit passes, the port stays 0 and the child is left running for Reap or the
    // destructor to end.
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        // Kept in a variable because `match` holds iterators into it.
        const std::string out = ReadAll(outPath);
        if (std::regex_search(out, match, address)) {
            url = match[0];
            port = std::stoi(match[2]);
            token = match[3];
            return;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Marks the child as reaped, so that no later signal goes to a pid the system may have
            // given to another process.
            child = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ServerProcess::~ServerProcess() {
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

int ServerProcess::Reap(int signal) {
    // Already reaped, or never forked: the stored code is returned again.
    if (child <= 0) return exitCode;
    if (signal != 0) kill(child, signal);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    // Polls instead of blocking, so that the limit can be enforced.
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            child = -1;
            return exitCode = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child = -1;
    // An exit with code 3 gives 3; death by a signal gives -1.
    return exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ServerProcess::Stop(int signal) { return Reap(signal); }
int ServerProcess::Wait() { return Reap(0); }
// Reads the file on each call, so it works both while the server runs and after it has ended.
std::string ServerProcess::Out() const { return ReadAll(outPath); }
std::string ServerProcess::Err() const { return ReadAll(errPath); }

}  // namespace halvo_serve_test
