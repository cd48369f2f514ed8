#ifndef HALVOINTERFACE_PROTOCOL_RESYNC_H
#define HALVOINTERFACE_PROTOCOL_RESYNC_H

#include "protocol/Packet.h"

#include <HalvoInterface/Failure.h>
#include <HalvoInterface/detail/DeviceState.h>
#include <HalvoInterface/platform/Platform.h>

#include <cstddef>

namespace HalvoInterface::protocol {

// How an object that is out of step gets back in step, for the exchange (Exchange.h has the
// rule). A resync writes an identification command, which changes nothing on the device, and
// reads until every identification command still owed a reply, its own the newest, has been
// answered, throwing away everything else. The device answers in order: a reply of one code
// answers the oldest command of that code still owed, or a later one (the device dropped the
// ones before), and everything written before that command has then come or never will.
//
// A resync writes the identification command that is not owed, so that the reply it waits for
// can only be its own. Only when both are owed, and a whole time-out of waiting for them
// brought neither, is the older one given up, so that a device that dropped both is found
// again. Its reply may still come, later than the two resyncs after it and the wait, and be
// taken for the newer one's: that is the one case a resync can be wrong (docs/threads.md).
// Replies of the identification codes answer no operating command: one that comes where an
// operating command's reply is due fails that command with the wrong code.
//
// The resync waits at most the time-out and reads at most this many packets: a device holds
// few replies, and one that sends more than this is not answering the resync.
inline constexpr int kResyncReads = 32;

// Runs one resync on `iface`. None when the object is back in step; else why not (the
// object stays out of step).
Failure Resync(platform::Platform& platform, platform::InterfaceHandle iface, detail::Recovery& recovery);

// The exchange of `command` faulted (`reply` holds the `delivered` bytes that came): out of step
// from now on, with what may still come owed.
void NoteFault(detail::Recovery& recovery, std::uint8_t command, const Packet& reply, std::size_t delivered);

}  // namespace HalvoInterface::protocol

#endif
