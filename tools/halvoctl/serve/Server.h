#ifndef HALVOCTL_SERVE_SERVER_H
#define HALVOCTL_SERVE_SERVER_H

#include "Intake.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

// The HTTP server of the dashboard: the library's routing and answers, but requests are
// gathered whole by the intake (Intake.h) before one of `threads` serves them from memory. So a
// slow or silent client holds no thread, a body never reaches memory beyond the limits, and the
// threads are left for the page, the API and the live views.
namespace halvoctl {
namespace serve {

class Server : public httplib::Server {
public:
    Server(const IntakeLimits& limits, std::size_t threads, std::chrono::milliseconds writeTimeout);
    ~Server() override;

    // Runs until Stop(); the listening socket must be bound.
    bool Listen();
    void Stop();  // ends Listen(), then closes every connection and waits for the threads

    const IntakeLimits& Limits() const { return intake.Limits(); }

private:
    bool process_and_close_socket(socket_t sock) override;
    void Serve(socket_t sock, std::string bytes, const Framing& framing);

    Intake intake;
    httplib::ThreadPool workers;
    std::atomic<bool> workersStopped{false};
    const std::chrono::milliseconds writeTimeout;
};

}  // namespace serve
}  // namespace halvoctl

#endif
