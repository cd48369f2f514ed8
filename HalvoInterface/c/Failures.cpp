// Why a call failed: the device object's LastFailure, its word and its description.
#include "c/Boundary.h"
#include "c/Handle.h"

#include <HalvoInterface/Failure.h>

namespace {

using HalvoInterface::Failure;
using HalvoInterface::FailureKind;

// The C constants are the enum's values: a host compares them with what the C++ side records.
constexpr bool Same(std::uint32_t constant, FailureKind kind) { return constant == static_cast<std::uint32_t>(kind); }
static_assert(Same(HALVO_FAILURE_NONE, FailureKind::None), "HALVO_FAILURE_NONE");
static_assert(Same(HALVO_FAILURE_NOT_CONNECTED, FailureKind::NotConnected), "HALVO_FAILURE_NOT_CONNECTED");
static_assert(Same(HALVO_FAILURE_WRITE_FAILED, FailureKind::WriteFailed), "HALVO_FAILURE_WRITE_FAILED");
static_assert(Same(HALVO_FAILURE_READ_FAILED, FailureKind::ReadFailed), "HALVO_FAILURE_READ_FAILED");
static_assert(Same(HALVO_FAILURE_TIMEOUT, FailureKind::Timeout), "HALVO_FAILURE_TIMEOUT");
static_assert(Same(HALVO_FAILURE_SHORT_REPLY, FailureKind::ShortReply), "HALVO_FAILURE_SHORT_REPLY");
static_assert(Same(HALVO_FAILURE_WRONG_REPLY_CODE, FailureKind::WrongReplyCode), "HALVO_FAILURE_WRONG_REPLY_CODE");
static_assert(Same(HALVO_FAILURE_PIPE_HALTED, FailureKind::PipeHalted), "HALVO_FAILURE_PIPE_HALTED");
static_assert(Same(HALVO_FAILURE_DEVICE_GONE, FailureKind::DeviceGone), "HALVO_FAILURE_DEVICE_GONE");
static_assert(Same(HALVO_FAILURE_ACCESS_VIOLATION, FailureKind::AccessViolation), "HALVO_FAILURE_ACCESS_VIOLATION");
static_assert(Same(HALVO_FAILURE_INVALID_ARGUMENT, FailureKind::InvalidArgument), "HALVO_FAILURE_INVALID_ARGUMENT");
static_assert(Same(HALVO_FAILURE_WRONG_REPLY, FailureKind::WrongReply), "HALVO_FAILURE_WRONG_REPLY");

constexpr std::uint32_t kLastKind = HALVO_FAILURE_WRONG_REPLY;
// Beyond the last kind the library's own "unknown" texts answer; a value that does not fit
// the enum's byte must not wrap around onto a known kind.
constexpr FailureKind kUnknown = static_cast<FailureKind>(0xFF);
static_assert(kLastKind < 0xFF, "0xFF stays free for kinds the library does not know");

FailureKind KindOf(std::uint32_t kind) { return kind <= kLastKind ? static_cast<FailureKind>(kind) : kUnknown; }

}  // namespace

uint32_t HALVO_CALL halvo_last_failure(const halvo_device* device, uint32_t* detail) {
    const Failure failure =
        device == nullptr ? Failure{FailureKind::InvalidArgument, 0} : device->device.LastFailure();
    if (detail != nullptr) *detail = failure.detail;
    return static_cast<uint32_t>(failure.kind);
}

const char* HALVO_CALL halvo_failure_name(uint32_t kind) { return HalvoInterface::FailureKindName(KindOf(kind)); }

size_t HALVO_CALL halvo_describe_failure(uint32_t kind, uint32_t detail, char* buffer, size_t size) {
    std::string text;
    try {
        text = HalvoInterface::DescribeFailure(Failure{KindOf(kind), detail});
    } catch (...) {
        text.clear();  // out of memory: an empty text rather than an exception across C
    }
    return HalvoInterface::c::CopyText(text, buffer, size);
}
