// halvoctl serve: the dashboard. One connection to the device, owned here; the page's requests
// (handled on the server's threads) and the reading loop use it through the library's own
// thread-safe commands, and the gate keeps connection changes apart from them.
#include "Api.h"
#include "Commands.h"
#include "Hub.h"
#include "Interrupt.h"
#include "Link.h"
#include "Poller.h"
#include "Server.h"
#include "RequestChecks.h"
#include "Token.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#endif

namespace halvoctl {
namespace {

using namespace serve;

// The span of history kept, at any interval; the page shows up to all of it.
constexpr int kHistoryMs = 30 * 60 * 1000;
// Each live view holds one of the server's threads; the others serve the requests. Requests
// are gathered whole first (Intake.h), so a slow client holds none.
constexpr std::size_t kMaxViews = 8;
constexpr std::size_t kThreads = kMaxViews + 8;
constexpr auto kWriteTimeout = std::chrono::seconds(5);

// Only the main thread takes Ctrl-C: the server's threads would otherwise see their waits
// interrupted (its accept loop ends on an interrupted accept).
class SignalsToMainThread {
public:
    SignalsToMainThread() {
#ifndef _WIN32
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &previous);
#endif
    }
    // Call once the threads are started: they keep the mask they were started with.
    void Restore() {
#ifndef _WIN32
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    }

private:
#ifndef _WIN32
    sigset_t previous;
#endif
};

void Configure(httplib::Server& server) {
#ifndef _WIN32
    // Not the library's SO_REUSEPORT: with it a second server could listen on the same port
    // and take some of the connections; a port in use must be an error.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
#endif
    server.set_default_headers(SafetyHeaders());
}

void PrintAddress(Output& output, const Link& link, const std::string& address, int port,
                  const std::string& url) {
    if (output.IsJson()) {
        output.Object({{"url", url}, {"port", port}});
        return;
    }
    const Json info = link.Info();
    output.Line("dashboard of " + info.value("summary", std::string()) + ", id " +
                info.value("id", std::string()) + ", index " + std::to_string(info.value("index", 0)));
    output.Line("open " + url);
    if (address == "0.0.0.0" || address == "::")
        output.Line("  (from another machine: this machine's IP address instead of 127.0.0.1)");
    output.Line("Ctrl-C stops it and disconnects the device");
}

}  // namespace

int RunServe(Context& context, const Command& command) {
    const InterruptGuard interrupts;  // from here on Ctrl-C ends the server, with a disconnect
    Output& output = context.output;
    const std::string address = command.bind.empty() ? "127.0.0.1" : command.bind;
    const std::string token = NewToken();
    if (token.empty()) {
        output.Error("serve: cannot read the system's random source for the token");
        return kRefused;
    }

    serve::Server server(IntakeLimits(), kThreads, kWriteTimeout);
    Configure(server);
    const int port = command.port == 0 ? server.bind_to_any_port(address)
                                       : (server.bind_to_port(address, command.port) ? command.port : -1);
    if (port <= 0) {
        output.Error(
            "serve: cannot listen on " + address + " port " + std::to_string(command.port) +
            ": the port is in use or the address is not this machine's; choose another --port or --bind");
        return kUsage;
    }

    Link link(context.platform, context.session);
    if (!link.Connect()) return ConnectionFailed(context);

    Hub hub(static_cast<std::size_t>(std::max(1, kHistoryMs / command.intervalMs)), kMaxViews,
            command.intervalMs);
    hub.SetStatus({DeviceStatus::State::Answering, link.StatusWords()}, link.Generation());
    const RequestChecks checks(address, port, token);
    AddRoutes(server, link, hub, checks, server.Limits().maxBody);

    if (!IsLoopback(address))
        output.Error(
            "warning: listening on " + address + " port " + std::to_string(port) +
            ": everyone who can reach this machine sees the device, and the token of the printed address, "
            "which controls it, crosses the network in clear text (plain HTTP): use it only on a "
            "network you trust");
    PrintAddress(output, link, address, port, "http://" + checks.Authority() + "/#token=" + token);

    SignalsToMainThread signals;
    Poller poller(link, hub, std::chrono::milliseconds(command.intervalMs));
    poller.Start();
    std::atomic<bool> ended{false};
    std::thread listener([&server, &ended] {
        server.Listen();
        ended = true;
    });
    signals.Restore();

    while (!Interrupted() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool failed = !Interrupted();
    poller.Stop();
    hub.Stop();
    // A stop before the server runs would be lost, and the listener would never end.
    while (!ended && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    listener.join();
    server.Stop();
    ClearInterrupt();
    if (failed) {
        output.Error("serve: the server stopped by itself");
        return kRefused;
    }
    if (!output.IsJson()) output.Line("stopped");
    return kDone;  // the caller disconnects the session
}

}  // namespace halvoctl
