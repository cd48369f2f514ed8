/*
 * Keeps the last outcome of a command per calling thread, in a fixed array of slots without a
 * lock. A thread finds its slot by its id, claims an unowned one, or takes over another's when
 * none is left. The outcome is packed into one integer and exchanged atomically, and the count of
 * slots holding a nonzero value follows from what the exchange returns.
 */
#include <HalvoInterface/detail/DeviceState.h>

namespace HalvoInterface::detail {
namespace {

// Kind takes bits 0 to 7 and detail the 32 bits above, so a kind valued 4 with detail 10 packs to
// 2564. A kind value above 255 would run into the detail.
std::uint64_t Pack(Failure failure) {
    return static_cast<std::uint64_t>(failure.kind) | (static_cast<std::uint64_t>(failure.detail) << 8);
}

Failure Unpack(std::uint64_t value) {
    return Failure{static_cast<FailureKind>(value & 0xFFu), static_cast<std::uint32_t>(value >> 8)};
}

}  // namespace

FailureSlots::FailureSlots() : nextReuse(0), failing(0) {
    for (Slot& slot : slots) {
        slot.owner.store(std::thread::id(), std::memory_order_relaxed);
        slot.value.store(0, std::memory_order_relaxed);
    }
}

FailureSlots::Slot* FailureSlots::SlotOf(std::thread::id me) {
    for (Slot& slot : slots) {
        const std::thread::id owner = slot.owner.load(std::memory_order_relaxed);
        if (owner == me) return &slot;
        if (owner == std::thread::id()) {
            // If another thread claims this slot first, the exchange fails and the search goes on
            // with the next slot.
            std::thread::id expected;
            if (slot.owner.compare_exchange_strong(expected, me, std::memory_order_relaxed) || expected == me)
                return &slot;
        }
    }
    // With no slot left, slots are taken over in turn; the displaced thread no longer finds its
    // outcome.
    Slot& reused = slots[nextReuse.fetch_add(1, std::memory_order_relaxed) % kSlots];
    reused.owner.store(me, std::memory_order_relaxed);
    return &reused;
}

// Only the owner writes a slot (a reused one excepted), so the count of failing slots seen by
// a thread always includes its own: a success skips the search only when its slot is clear.
void FailureSlots::Store(Slot& slot, std::uint64_t value) {
    // The exchange hands back the old value in the same step, so a change between zero and nonzero
    // is counted once; replacing one failure by another leaves the count alone.
    const std::uint64_t old = slot.value.exchange(value, std::memory_order_relaxed);
    if (old == 0 && value != 0) failing.fetch_add(1, std::memory_order_relaxed);
    if (old != 0 && value == 0) failing.fetch_sub(1, std::memory_order_relaxed);
}

void FailureSlots::RecordInSlot(Failure failure) {
    Store(*SlotOf(std::this_thread::get_id()), Pack(failure));
}

Failure FailureSlots::Last() const {
    const std::thread::id me = std::this_thread::get_id();
    for (const Slot& slot : slots)
        if (slot.owner.load(std::memory_order_relaxed) == me)
            return Unpack(slot.value.load(std::memory_order_relaxed));
    return Failure{FailureKind::None, 0};
}

}  // namespace HalvoInterface::detail
