/*
 * Remembers the last outcome for each thread in a fixed array of atomic slots, so threads sharing
 * an object do not read each other's failures while slots suffice. Record searches for the
 * caller's slot, claims a free one or takes over a used one; Last searches by the same thread id.
 * Packing kind and detail into one integer keeps the pair consistent without a lock.
 */
#include <HalvoInterface/detail/DeviceState.h>

namespace HalvoInterface::detail {
namespace {

std::uint64_t Pack(Failure failure) {
    return static_cast<std::uint64_t>(failure.kind) | (static_cast<std::uint64_t>(failure.detail) << 8);
}

// The cast to 32 bits keeps bits 8 to 39, where Pack put the detail: 2564 gives back kind value 4
// and detail 10.
Failure Unpack(std::uint64_t value) {
    return Failure{static_cast<FailureKind>(value & 0xFFu), static_cast<std::uint32_t>(value >> 8)};
}

}  // namespace

FailureSlots::FailureSlots() : nextReuse(0) {
    for (Slot& slot : slots) {
        slot.owner.store(std::thread::id(), std::memory_order_relaxed);
        slot.value.store(0, std::memory_order_relaxed);
    }
}

// Every command records its outcome, the healthy ones too: the common case, one thread per
// object, finds its own slot first and costs two loads and a store.
void FailureSlots::Record(Failure failure) {
    const std::thread::id me = std::this_thread::get_id();
    for (Slot& slot : slots) {
        const std::thread::id owner = slot.owner.load(std::memory_order_relaxed);
        if (owner == me) {
            slot.value.store(Pack(failure), std::memory_order_relaxed);
            return;
        }
        // Slots are never given back here, so an unowned one means no later slot can be the
        // caller's, and it may be claimed at once.
        if (owner == std::thread::id()) {
            std::thread::id expected;
            if (slot.owner.compare_exchange_strong(expected, me, std::memory_order_relaxed) || expected == me) {
                slot.value.store(Pack(failure), std::memory_order_relaxed);
                return;
            }
        }
    }
    // The counter only grows and the remainder picks the slot, so takeovers go round the array.
    // The former owner then gets None from Last until it records again.
    Slot& reused = slots[nextReuse.fetch_add(1, std::memory_order_relaxed) % kSlots];
    reused.owner.store(me, std::memory_order_relaxed);
    reused.value.store(Pack(failure), std::memory_order_relaxed);
}

Failure FailureSlots::Last() const {
    const std::thread::id me = std::this_thread::get_id();
    for (const Slot& slot : slots)
        if (slot.owner.load(std::memory_order_relaxed) == me) return Unpack(slot.value.load(std::memory_order_relaxed));
    // A thread that owns no slot has nothing recorded, which reads as no failure.
    return Failure{FailureKind::None, 0};
}

}  // namespace HalvoInterface::detail
