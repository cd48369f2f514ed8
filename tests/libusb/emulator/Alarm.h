#ifndef HALVO_USB_EMULATOR_ALARM_H
#define HALVO_USB_EMULATOR_ALARM_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace halvo_emu {

// Rings (calls `ring` on a thread of its own) once the earliest time it was set to has come,
// then waits to be set again. The device's clock: a waiting read must complete when its
// reply becomes readable, whether or not the host asks again.
class Alarm {
public:
    using Clock = std::chrono::steady_clock;

    explicit Alarm(std::function<void()> ring);
    ~Alarm();
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

    // An earlier time wins over a later one; ringing early is harmless (whoever is rung
    // looks again and sets the alarm anew).
    void Set(Clock::time_point at);
    // Stops and joins the thread; no ring starts after it. Call it without holding anything
    // that `ring` takes.
    void Stop();

private:
    void Run();

    const std::function<void()> ring;
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool stopping = false;
    Clock::time_point at{};
    std::thread thread;  // last: it starts once everything it uses exists
};

}  // namespace halvo_emu

#endif
