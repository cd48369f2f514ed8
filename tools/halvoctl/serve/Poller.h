#ifndef HALVOCTL_SERVE_POLLER_H
#define HALVOCTL_SERVE_POLLER_H

#include "Hub.h"
#include "Link.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The reading loop: one reading per interval into the hub, and what it tells about the device
// (answering, silent, gone). A device that went away is let go of; while nothing is connected
// (after a restart, an unplug) it tries to connect again, at most twice a second.
namespace halvoctl {
namespace serve {

class Poller {
public:
    Poller(Link& link, Hub& hub, std::chrono::milliseconds interval)
        : link(link), hub(hub), interval(interval) {}
    ~Poller() { Stop(); }
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    void Start();
    void Stop();  // waits for a reading in progress (at most two time-outs)

private:
    void Run();
    void Tick();
    bool Reconnect();

    Link& link;
    Hub& hub;
    const std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point lastAttempt{};
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
};

}  // namespace serve
}  // namespace halvoctl

#endif
