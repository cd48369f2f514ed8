/*
 * Keeps one deadline and a thread that sleeps until it comes, then runs the callback with the
 * mutex released, so that the callback may call Set again.
 */
#include "Alarm.h"

#include <utility>

namespace halvo_emu {

Alarm::Alarm(std::function<void()> ringing) : ring(std::move(ringing)), thread(&Alarm::Run, this) {}

Alarm::~Alarm() { Stop(); }

void Alarm::Set(Clock::time_point when) {
    std::lock_guard<std::mutex> lock(mutex);
    // While a time is pending only an earlier one replaces it; once Run has cleared armed, the
    // next time is taken whatever it is.
    if (armed && at <= when) return;
    armed = true;
    at = when;
    changed.notify_one();
}

void Alarm::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        changed.notify_one();
    }
    if (thread.joinable()) thread.join();
}

void Alarm::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (!armed) {
            changed.wait(lock);
        } else if (Clock::now() < at) {
            changed.wait_until(lock, at);
        } else {
            armed = false;
            lock.unlock();
            ring();
            lock.lock();
        }
    }
}

}  // namespace halvo_emu
