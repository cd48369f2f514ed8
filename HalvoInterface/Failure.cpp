/*
 * Puts a failure into words, once as a short fixed name and once as a sentence with advice for the
 * user. Both functions switch over the kind. Three of the sentences also carry the failure's
 * detail number, which goes through a small formatting helper.
 */
#include <HalvoInterface/Failure.h>

#include <cstdio>

namespace HalvoInterface {

// The names are string literals, so the pointer stays valid and is not the caller's to free.
const char* FailureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::None: return "none";
        case FailureKind::NotConnected: return "not_connected";
        case FailureKind::WriteFailed: return "write_failed";
        case FailureKind::ReadFailed: return "read_failed";
        case FailureKind::Timeout: return "timeout";
        case FailureKind::ShortReply: return "short_reply";
        case FailureKind::WrongReplyCode: return "wrong_reply_code";
        case FailureKind::PipeHalted: return "pipe_halted";
        case FailureKind::DeviceGone: return "device_gone";
        case FailureKind::AccessViolation: return "access_violation";
        case FailureKind::InvalidArgument: return "invalid_argument";
        case FailureKind::WrongReply: return "wrong_reply";
    }
    // Reached by a value outside the listed kinds. Leaving out a default case lets compilers warn
    // when a new enumerator has no name here.
    return "unknown";
}

namespace {

// One number put into a text of at most a line.
std::string WithNumber(const char* pattern, unsigned long number) {
    char text[200];
    // The pattern must hold exactly one conversion for an unsigned long, such as %lu or %lX. The
    // size limit keeps the terminating NUL inside the buffer, so at most 199 characters come out.
    std::snprintf(text, sizeof text, pattern, number);
    return text;
}

}  // namespace

std::string DescribeFailure(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::None: return "no failure";
        case FailureKind::NotConnected: return "not connected: connect to the device first";
        case FailureKind::WriteFailed:
            return "the command could not be written: check the cable and that the device is powered";
        case FailureKind::ReadFailed:
            return "the reply could not be read: check the cable and that the device is powered";
        case FailureKind::Timeout:
            // Here the detail is the time waited, in milliseconds: 5000 reads "no reply within
            // 5000 ms".
            return WithNumber("no reply within %lu ms: check that the device is powered and connected, "
                              "or allow a longer time-out",
                              failure.detail);
        case FailureKind::ShortReply:
            // Here the detail is the number of bytes that did arrive.
            return WithNumber("short reply (%lu bytes): the device sent no reply code; retry, and check the "
                              "cable if it persists",
                              failure.detail);
        case FailureKind::WrongReplyCode:
            // Here the detail is the reply code received. The mask keeps its low byte, so the text
            // shows two hexadecimal digits: 5 becomes 0x05.
            return WithNumber("wrong reply code 0x%02lX: the device answered another command (a late reply); "
                              "retry the command",
                              failure.detail & 0xFFu);
        case FailureKind::PipeHalted:
            return "the device halted the pipe: it has been cleared, retry the command";
        case FailureKind::DeviceGone:
            return "the device is gone: check the cable and the power, then connect again";
        case FailureKind::AccessViolation:
            return "the USB driver faulted inside the transfer: reinstall the device's driver";
        case FailureKind::InvalidArgument: return "invalid argument: an out-parameter is null";
        case FailureKind::WrongReply:
            return "the device's reply was not valid: it may not be this kind of device";
    }
    return "unknown failure";
}

}  // namespace HalvoInterface
