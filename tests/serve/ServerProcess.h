#ifndef HALVO_TESTS_SERVE_SERVERPROCESS_H
#define HALVO_TESTS_SERVE_SERVERPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

// The built halvoctl serving the dashboard, as a child process: started with its arguments,
// its printed address read back, stopped with Ctrl-C (SIGINT).
namespace halvo_serve_test {

class ServerProcess {
public:
    // Runs halvoctl ARGS... with its output in files of `dir`; waits until it printed its
    // address or exited.
    ServerProcess(const std::string& dir, const std::vector<std::string>& args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Serving() const { return port > 0; }
    int Port() const { return port; }
    const std::string& Url() const { return url; }
    const std::string& Token() const { return token; }
    pid_t Pid() const { return child; }

    // Sends SIGINT and waits; the exit code, -1 when it did not exit by itself in time.
    int Stop();
    // Waits for an exit without a signal (a server that could not start).
    int Wait();
    std::string Out() const;
    std::string Err() const;

private:
    int Reap(bool interrupt);

    std::string outPath, errPath;
    pid_t child = -1;
    int exitCode = -1;
    int port = 0;
    std::string url, token;
};

}  // namespace halvo_serve_test

#endif
