#ifndef HALVO_TESTS_SERVE_RAWCLIENT_H
#define HALVO_TESTS_SERVE_RAWCLIENT_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

// A client that writes whatever bytes it likes, as slowly as it likes: what the HTTP client
// library never sends (chunked uploads, bare lines, one byte a second).
namespace halvo_serve_test {

class RawClient {
public:
    explicit RawClient(int port);  // connected to 127.0.0.1:port
    // From the loopback address `from` (e.g. "127.0.0.2": another client), with a receive
    // buffer of `receiveBuffer` bytes (the system's least is a few kB) when it is above 0.
    RawClient(int port, const char* from, int receiveBuffer);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return sock >= 0; }
    // False once the server closed or reset the connection.
    bool Send(const std::string& bytes);
    // What arrives until the server closes the connection or `within` passes.
    std::string ReadUntilClosed(std::chrono::milliseconds within);
    // Whether the server closed the connection (read end) within `within`.
    bool ClosedWithin(std::chrono::milliseconds within, std::string& received);

private:
    int sock = -1;
};

// The server's peak resident memory (VmHWM of /proc/PID/status), in kB; -1 when unknown.
long PeakMemoryKb(pid_t pid);

}  // namespace halvo_serve_test

#endif
