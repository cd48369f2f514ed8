#ifndef HALVOCTL_SERVE_LINK_H
#define HALVOCTL_SERVE_LINK_H

#include "Gate.h"
#include <HalvoInterface/platform/OpenErrorRecorder.h>
#include "Output.h"
#include "Session.h"

#include <HalvoInterface/HalvoDevice.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// The server's one connection to the device: the session's object, used by the page's
// requests and the reading loop at once. Commands pass the gate side by side; connecting,
// letting go and restarting take it alone (see Gate.h).
namespace halvoctl {
namespace serve {

class Link {
public:
    Link(HalvoInterface::platform::OpenErrorRecorder& platform, Session& session)
        : platform(platform), session(session) {}

    // Runs call(device) as one command of the object and returns its object; a failed one
    // with not_connected at once, without calling, while nothing is connected or the
    // connection is changing.
    template <typename Call>
    Json Command(Call&& call) {
        CommandPass pass(gate);
        if (!pass || !connected) return Refused();
        return call(session.Device());
    }

    // As RestartCall (Calls.h). An accepted restart lets the connection go (the device goes
    // away); the reading loop connects again once it is back.
    Json Restart();

    // One connection attempt when nothing is connected; true when connected. False at once
    // while another change of the connection runs.
    bool Connect();
    // The connected device is still among the present ones (asks discovery, not the device).
    bool Present();
    // Lets go of a connection whose device went away.
    void Drop();

    bool Connected() const { return connected; }
    // Counts the changes of the connection (connected, restarted, let go).
    std::uint64_t Generation() const { return generation; }
    // Restarted and not connected again since.
    bool Restarting() const { return restarting; }
    std::chrono::steady_clock::time_point RestartedAt() const;
    // The info object of the connection held (or of the last one); the last failure in words.
    Json Info() const;
    std::string Failure() const;
    // How the connection held came about, in words ("connected").
    std::string StatusWords() const;

private:
    static Json Refused();  // {"ok": false, "error": {"kind": "not_connected", ...}}

    HalvoInterface::platform::OpenErrorRecorder& platform;
    Session& session;
    Gate gate;
    std::atomic<bool> connected{false};
    std::atomic<bool> restarting{false};
    std::atomic<std::uint64_t> generation{0};
    mutable std::mutex facts;  // guards what follows
    Json info;
    std::string path;  // of the connected device, as discovery lists it
    std::string failure;
    std::string statusWords;
    std::chrono::steady_clock::time_point restartedAt;
};

}  // namespace serve
}  // namespace halvoctl

#endif
