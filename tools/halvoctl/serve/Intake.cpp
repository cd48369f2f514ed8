#include "Intake.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace halvoctl {
namespace serve {
namespace {

using Clock = std::chrono::steady_clock;

// One answer written as it can be, never waited for: the connection closes after it.
void Refuse(socket_t socket, const char* status, const std::string& reason) {
    const std::string body = "{\"error\":\"" + reason + "\"}";
    const std::string answer = std::string("HTTP/1.1 ") + status +
                               "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
                               "X-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

void CloseConnection(socket_t socket) {
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

Intake::Intake(const IntakeLimits& limits, Serve serve) : limits(limits), serve(std::move(serve)) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }
}

Intake::~Intake() {
    Stop();
    if (wakeRead >= 0) close(wakeRead);
    if (wakeWrite >= 0) close(wakeWrite);
}

void Intake::Start() {
    thread = std::thread([this] { Run(); });
}

void Intake::Wake() {
    const char byte = 0;
    (void)!write(wakeWrite, &byte, 1);
}

void Intake::Add(socket_t socket, std::string pending) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!stopped) {
            const auto wait = pending.empty() ? limits.idleTimeout : limits.requestDeadline;
            arriving.push_back({socket, std::move(pending), Clock::now() + wait});
            socket = INVALID_SOCKET;
        }
    }
    if (socket != INVALID_SOCKET) CloseConnection(socket);
    Wake();
}

void Intake::Drain(socket_t socket) {
    shutdown(socket, SHUT_WR);  // the answer is complete: the client reads it, then its end
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!stopped) {
            arriving.push_back({socket, std::string(), Clock::now() + limits.drainTime, true});
            socket = INVALID_SOCKET;
        }
    }
    if (socket != INVALID_SOCKET) CloseConnection(socket);
    Wake();
}

void Intake::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopped) return;
        stopped = true;
    }
    Wake();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> guard(lock);
    for (const Waiting& w : arriving) CloseConnection(w.socket);
    arriving.clear();
}

bool Intake::Advance(Waiting& w) {
    if (w.draining) return true;
    const Framing framing = FrameRequest(w.bytes, limits.maxHead, limits.maxBody);
    if (framing.state == Framing::State::TooLarge) {
        Refuse(w.socket, "431 Request Header Fields Too Large",
               "the request's headers are longer than " + std::to_string(limits.maxHead) + " bytes");
        CloseConnection(w.socket);
        return false;
    }
    if (framing.state == Framing::State::Incomplete) return true;
    serve(w.socket, std::move(w.bytes), framing);
    return false;
}

bool Intake::Receive(Waiting& w) {
    char buffer[4096];
    const std::size_t room = w.draining ? sizeof buffer : limits.maxHead + limits.maxBody - w.bytes.size();
    const ssize_t got = recv(w.socket, buffer, std::min(room, sizeof buffer), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (got <= 0) {
        CloseConnection(w.socket);
        return false;
    }
    if (w.draining) {
        w.drained += static_cast<std::size_t>(got);
        if (w.drained <= limits.drainBytes) return true;
        CloseConnection(w.socket);
        return false;
    }
    // The deadline runs from a request's first byte.
    if (w.bytes.empty()) w.expires = Clock::now() + limits.requestDeadline;
    w.bytes.append(buffer, static_cast<std::size_t>(got));
    return Advance(w);
}

void Intake::Run() {
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopped) break;
            for (Waiting& w : arriving) {
                // Full: the connection that has waited longest makes room.
                if (waiting.size() >= limits.maxConnections && !waiting.empty()) {
                    CloseConnection(waiting.front().socket);
                    waiting.erase(waiting.begin());
                }
                waiting.push_back(std::move(w));
            }
            arriving.clear();
        }
        // A connection back from serving may hold its next request already.
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [this](Waiting& w) { return !w.bytes.empty() && !Advance(w); }),
                      waiting.end());
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(60);
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [&](Waiting& w) {
                                         if (w.expires > now) {
                                             next = std::min(next, w.expires);
                                             return false;
                                         }
                                         if (!w.bytes.empty() && !w.draining)
                                             Refuse(w.socket, "408 Request Timeout",
                                                    "the request did not arrive whole within " +
                                                        std::to_string(limits.requestDeadline.count()) +
                                                        " ms; send it at once");
                                         CloseConnection(w.socket);
                                         return true;
                                     }),
                      waiting.end());
        polled.assign(1, pollfd{wakeRead, POLLIN, 0});
        for (const Waiting& w : waiting) polled.push_back({w.socket, POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        if (poll(polled.data(), polled.size(), static_cast<int>(wait)) < 0 && errno != EINTR) break;
        if (polled[0].revents) {
            char drained[64];
            while (read(wakeRead, drained, sizeof drained) > 0) {
            }
        }
        std::vector<Waiting> kept;
        kept.reserve(waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            const short events = polled[i + 1].revents;
            if (events == 0 || Receive(waiting[i])) {
                if (events & (POLLERR | POLLNVAL)) {
                    CloseConnection(waiting[i].socket);
                    continue;
                }
                kept.push_back(std::move(waiting[i]));
            }
        }
        waiting.swap(kept);
    }
    for (const Waiting& w : waiting) CloseConnection(w.socket);
    waiting.clear();
}

}  // namespace serve
}  // namespace halvoctl
