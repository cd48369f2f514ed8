#ifndef HALVOINTERFACE_DETAIL_TICKETLOCK_H
#define HALVOINTERFACE_DETAIL_TICKETLOCK_H

// The exchange lock of a HalvoDevice. Not for hosts: declared here only because the object
// holds it by value.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace HalvoInterface {
namespace detail {

// A mutex that hands over in arrival order: a thread takes a ticket and waits until its number
// is served, so that no caller waits behind a thread that keeps coming back (a plain mutex lets
// a polling thread take the lock again and again while a UI thread's one command waits). While
// nobody waits, locking costs one atomic increment and one load, unlocking one increment and
// one load; the mutex and the condition are used only by threads that must wait.
// Meets BasicLockable (std::lock_guard); not recursive.
class TicketLock {
public:
    TicketLock() : next(0), serving(0), waiting(0) {}
    TicketLock(const TicketLock&) = delete;
    TicketLock& operator=(const TicketLock&) = delete;

    void lock() {
        const std::uint64_t ticket = next.fetch_add(1);
        if (serving.load() != ticket) WaitFor(ticket);
    }
    void unlock() {
        serving.fetch_add(1);
        if (waiting.load() != 0) WakeWaiters();
    }

private:
    void WaitFor(std::uint64_t ticket);  // the turn is another's: spin a little, then sleep
    void WakeWaiters();

    std::atomic<std::uint64_t> next;     // the ticket the next caller takes
    std::atomic<std::uint64_t> serving;  // the ticket that holds the lock
    std::atomic<std::uint32_t> waiting;  // threads asleep (or about to sleep) on `turn`
    std::mutex sleepers;
    std::condition_variable turn;
};

}  // namespace detail
}  // namespace HalvoInterface

#endif
