#ifndef HALVOINTERFACE_FAILURE_H
#define HALVOINTERFACE_FAILURE_H

#include <HalvoInterface/Export.h>

#include <cstdint>
#include <string>

namespace HalvoInterface {

// Why the last call of a thread on a HalvoDevice failed (HalvoDevice::LastFailure). The
// values are stable: the C interface and the tools show the same numbers and words.
enum class FailureKind : std::uint8_t {
    None = 0,              // the call succeeded
    NotConnected = 1,      // no interface is held: connect first
    WriteFailed = 2,       // the command could not be written, and no reply came
    ReadFailed = 3,        // the read of the reply failed for another reason than those below
    Timeout = 4,           // no reply within the time-out; detail: the milliseconds waited
    ShortReply = 5,        // the reply was too short to carry a reply code; detail: bytes delivered
    WrongReplyCode = 6,    // the reply was another command's; detail: the code received
    PipeHalted = 7,        // the device halted a pipe; it has been cleared for the next command
    DeviceGone = 8,        // the device went away (unplugged, restarted, powered off)
    AccessViolation = 9,   // the driver faulted inside a transfer
    InvalidArgument = 10,  // a null out-parameter: nothing was sent
    WrongReply = 11,       // the reply code matched but its contents were not valid (identification)
    OutOfStep = 12,        // after a fault the device did not answer the resync: the command was not
                           // sent; detail: the milliseconds waited
};

struct Failure {
    FailureKind kind;
    std::uint32_t detail;  // see FailureKind; 0 where it says nothing
};

// One lower-case word (with underscores) per kind, for machine-readable output: "none",
// "not_connected", "write_failed", "read_failed", "timeout", "short_reply",
// "wrong_reply_code", "pipe_halted", "device_gone", "access_violation", "invalid_argument",
// "wrong_reply", "out_of_step". Static text; "unknown" for any other value.
HALVO_API const char* FailureKindName(FailureKind kind);

// One line for people: what happened and what to do, e.g. "no reply within 1000 ms: check
// that the device is powered and connected, or allow a longer time-out".
HALVO_API std::string DescribeFailure(const Failure& failure);

}  // namespace HalvoInterface

#endif
