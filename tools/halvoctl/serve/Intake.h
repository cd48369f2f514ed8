#ifndef HALVOCTL_SERVE_INTAKE_H
#define HALVOCTL_SERVE_INTAKE_H

#include "Framing.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Gathers each connection's next request whole on one thread of its own, before any of the
// server's threads serves it: a client that sends slowly, or not at all, holds no thread, and
// a request must arrive whole within its deadline. Connections whose request is complete are
// handed on; those that ran out of time, sent too much or went away are answered (408, 431)
// and closed. After a refusal whose body was not read, the connection is drained a moment
// before it closes, so that the client reads the refusal instead of a reset.
namespace halvoctl {
namespace serve {

struct IntakeLimits {
    std::size_t maxHead = 8192;        // request line and headers
    std::size_t maxBody = 4096;        // a Content-Length body
    std::size_t maxConnections = 256;  // waiting for a request; beyond, the longest waiting goes
    std::chrono::milliseconds requestDeadline{5000};  // from its first byte to its last
    std::chrono::milliseconds idleTimeout{5000};      // a kept-alive connection with no request
    std::chrono::milliseconds drainTime{1000};        // after a refusal, before the close
    std::size_t drainBytes = 256 * 1024;
};

class Intake {
public:
    // `serve(socket, bytes, framing)`: the first `framing.length` of `bytes` are a request; what
    // follows was sent after it. It is called on the intake's thread and must not block.
    using Serve = std::function<void(socket_t, std::string, const Framing&)>;

    Intake(const IntakeLimits& limits, Serve serve);
    ~Intake();
    Intake(const Intake&) = delete;
    Intake& operator=(const Intake&) = delete;

    void Start();
    // A new connection, or one back after its request was served, with what it sent after it.
    void Add(socket_t socket, std::string pending = std::string());
    // A connection whose request's body was refused unread: drained a moment, then closed.
    void Drain(socket_t socket);
    void Stop();  // closes every connection it holds; later ones are closed at once

    const IntakeLimits& Limits() const { return limits; }

private:
    struct Waiting {
        socket_t socket;
        std::string bytes;
        std::chrono::steady_clock::time_point expires;
        bool draining = false;
        std::size_t drained = 0;
    };

    void Run();
    void Wake();
    // Reads what arrived; false when the connection is done with (closed or handed on).
    bool Receive(Waiting& waiting);
    bool Advance(Waiting& waiting);

    const IntakeLimits limits;
    const Serve serve;
    std::mutex lock;  // guards `arriving` and `stopped`
    std::vector<Waiting> arriving;
    bool stopped = false;
    std::vector<Waiting> waiting;  // the intake thread's own
    int wakeRead = -1, wakeWrite = -1;
    std::thread thread;
};

// Closes a connection at once.
void CloseConnection(socket_t socket);

}  // namespace serve
}  // namespace halvoctl

#endif
