#ifndef HALVOINTERFACE_PLATFORM_WINDOWS_WINDOWSPLATFORMIMPL_H
#define HALVOINTERFACE_PLATFORM_WINDOWS_WINDOWSPLATFORMIMPL_H

#include "platform/windows/WinApi.h"

#include <HalvoInterface/platform/WindowsPlatform.h>

#include <atomic>

namespace HalvoInterface::platform {

struct WindowsPlatform::Impl {
    std::atomic<ULONG> timeoutMs;  // the time-out of a write and of a read for a reply, never 0
};

// What an InterfaceHandle of this backend points to: the WinUSB handle and the
// PIPE_TRANSFER_TIMEOUT each pipe runs with (0 until the pipe took one), so that a policy
// is set only when a transfer needs another one.
struct StartedInterface {
    WINUSB_INTERFACE_HANDLE winusb;
    ULONG outTimeoutMs;
    ULONG inTimeoutMs;
};

// A time-out as PIPE_TRANSFER_TIMEOUT takes it: WinUSB reads 0 as "no limit", which a silent
// device would turn into a hang, so anything below 1 ms counts as 1 ms.
ULONG PipeTimeoutMs(std::chrono::milliseconds timeout);

// Sets PIPE_TRANSFER_TIMEOUT on one pipe; remembered only when the pipe took it, so that the
// next transfer tries again otherwise.
void ApplyPipeTimeout(StartedInterface& started, UCHAR pipe, ULONG timeoutMs);

}  // namespace HalvoInterface::platform

#endif
