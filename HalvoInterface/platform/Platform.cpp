#include <HalvoInterface/platform/Platform.h>

namespace HalvoInterface::platform {

Platform::~Platform() = default;

std::chrono::milliseconds Platform::Timeout() const { return kDefaultTimeout; }

TransferResult Platform::DrainPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data,
                                   std::size_t length, std::chrono::milliseconds timeout) {
    return ReadPipe(iface, pipe, data, length, timeout);
}

void Platform::FlushPipe(InterfaceHandle, std::uint8_t) {}

Outcome Platform::ClearHalt(InterfaceHandle, std::uint8_t) { return Outcome::Failure; }

}  // namespace HalvoInterface::platform
