#include "Server.h"

#include "RequestStream.h"

#include <sys/socket.h>

#include <memory>

namespace halvoctl {
namespace serve {

Server::Server(const IntakeLimits& limits, std::size_t threads, std::chrono::milliseconds writeTimeout)
    : intake(limits, [this](socket_t sock, std::string bytes,
                            const Framing& framing) { Serve(sock, std::move(bytes), framing); }),
      threads(threads),
      writeTimeout(writeTimeout) {
    // The library's own threads only hand each accepted connection to the intake.
    new_task_queue = [] { return new httplib::ThreadPool(2); };
}

Server::~Server() { Stop(); }

bool Server::Listen() {
    // The library listens with a backlog of 5: a page's burst of parallel requests (or a few
    // clients at once) would have connections dropped and retried a second later. Listening
    // again on the bound socket only raises the backlog.
    ::listen(svr_sock_, SOMAXCONN);
    workers = std::make_unique<httplib::ThreadPool>(threads);
    intake.Start();
    return listen_after_bind();
}

void Server::Stop() {
    stop();
    intake.Stop();
    if (workers) workers->shutdown();
    workers.reset();
}

bool Server::process_and_close_socket(socket_t sock) {
    intake.Add(sock);
    return true;
}

void Server::Serve(socket_t sock, std::string bytes, const Framing& framing) {
    auto gathered = std::make_shared<std::string>(std::move(bytes));
    workers->enqueue([this, sock, gathered, framing] {
        const std::string request = gathered->substr(0, framing.length);
        RequestStream stream(sock, request, writeTimeout);
        bool closed = framing.closeAfter;
        const bool answered = process_request(stream, framing.closeAfter, closed, nullptr);
        if (!answered || !is_running()) {
            CloseConnection(sock);
        } else if (framing.closeAfter) {
            intake.Drain(sock);
        } else if (closed) {
            CloseConnection(sock);
        } else {
            intake.Add(sock, gathered->substr(framing.length));
        }
    });
}

}  // namespace serve
}  // namespace halvoctl
