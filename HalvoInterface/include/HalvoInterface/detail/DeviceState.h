#ifndef HALVOINTERFACE_DETAIL_DEVICESTATE_H
#define HALVOINTERFACE_DETAIL_DEVICESTATE_H

// State a HalvoDevice keeps beside its own fields. Not for hosts: declared here only because
// the object holds it by value, so that the exchange path reaches it without a pointer.

#include <HalvoInterface/Export.h>
#include <HalvoInterface/Failure.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace HalvoInterface {
namespace detail {

// Identification commands written whose replies have not come, oldest first, at most one per
// command code (an older one is given up).
struct OwedList {
    std::uint8_t count;
    std::uint8_t codes[2];
};

// What the exchange remembers between commands: after a fault a reply may still be on its
// way, so the object is out of step until a resync has brought it back. `owed` is what a
// resync waits for; `lastResync` is the command a resync wrote last; `waited` says that a
// resync already waited a whole time-out for both owed replies. Guarded by the object's
// exchange lock.
struct Recovery {
    bool outOfStep;
    bool waited;
    std::uint8_t lastResync;
    OwedList owed;
};

// The last failure of each thread that used the object, so that every thread learns the
// reason of its own call. A thread keeps its slot; with more threads than slots the oldest
// claims are reused, and a thread whose slot was taken reads "none". While no slot holds a
// failure, recording a success costs one load: the healthy path stays as fast as it was.
class HALVO_API FailureSlots {
public:
    FailureSlots();
    // Inline for the healthy path: a success while no slot holds a failure is one load.
    void Record(Failure failure) {
        if (failure.kind == FailureKind::None && failing.load(std::memory_order_relaxed) == 0) return;
        RecordInSlot(failure);
    }
    Failure Last() const;

private:
    void RecordInSlot(Failure failure);
    static const unsigned kSlots = 16;
    struct Slot {
        std::atomic<std::thread::id> owner;
        std::atomic<std::uint64_t> value;  // kind in the low byte, detail above it
    };
    Slot* SlotOf(std::thread::id thread);
    void Store(Slot& slot, std::uint64_t value);

    Slot slots[kSlots];
    std::atomic<unsigned> nextReuse;
    std::atomic<unsigned> failing;  // slots holding a failure
};

}  // namespace detail
}  // namespace HalvoInterface

#endif
