#include "platform/windows/WindowsPlatformImpl.h"

#include <limits>

namespace HalvoInterface::platform {

ULONG PipeTimeoutMs(std::chrono::milliseconds timeout) {
    const auto most = static_cast<std::chrono::milliseconds::rep>(std::numeric_limits<ULONG>::max());
    if (timeout.count() < 1) return 1;
    if (timeout.count() > most) return std::numeric_limits<ULONG>::max();
    return static_cast<ULONG>(timeout.count());
}

WindowsPlatform::WindowsPlatform(std::chrono::milliseconds timeout) : impl(new Impl) {
    impl->timeoutMs = PipeTimeoutMs(timeout);
}

WindowsPlatform::~WindowsPlatform() = default;

void WindowsPlatform::SetTimeout(std::chrono::milliseconds timeout) {
    impl->timeoutMs = PipeTimeoutMs(timeout);
}

std::chrono::milliseconds WindowsPlatform::Timeout() const {
    return std::chrono::milliseconds(impl->timeoutMs.load());
}

}  // namespace HalvoInterface::platform
