// The exchange lock's hand-over in arrival order.
#include <HalvoInterface/detail/TicketLock.h>

namespace HalvoInterface::detail {
namespace {
constexpr int kSpins = 512;
}

// Every access is sequentially consistent: a waiter announces itself (waiting) before it reads
// `serving`, an unlocker advances `serving` before it reads `waiting`, so at least one of the
// two sees the other and no wake-up is lost.
void TicketLock::WaitFor(std::uint64_t ticket) {
    // A turn that comes within a microsecond or so (a holder on another core about to let go)
    // is taken without sleeping: a sleeper's wake-up costs several microseconds per hand-over.
    // The spin is short and never yields, so that a waiter does not take the processor from
    // the holder on a busy machine.
    for (int i = 0; i < kSpins; ++i)
        if (serving.load() == ticket) return;
    std::unique_lock<std::mutex> guard(sleepers);
    waiting.fetch_add(1);
    turn.wait(guard, [&] { return serving.load() == ticket; });
    waiting.fetch_sub(1);
}

void TicketLock::WakeWaiters() {
    // Taken and let go before the notification: a waiter between its check and its sleep
    // holds it, so it is asleep (and is woken) or checks again after the increment.
    { std::lock_guard<std::mutex> guard(sleepers); }
    turn.notify_all();
}

}  // namespace HalvoInterface::detail
