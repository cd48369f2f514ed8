#ifndef HALVOINTERFACE_PLATFORM_WINDOWS_WINDOWSPLATFORMIMPL_H
#define HALVOINTERFACE_PLATFORM_WINDOWS_WINDOWSPLATFORMIMPL_H

#include "platform/windows/WinApi.h"

#include <HalvoInterface/platform/WindowsPlatform.h>

#include <atomic>

namespace HalvoInterface::platform {

struct WindowsPlatform::Impl {
    std::atomic<ULONG> timeoutMs;  // the pipes' PIPE_TRANSFER_TIMEOUT, never 0
    std::atomic<StaleInputListener*> staleListener{nullptr};
};

// What an InterfaceHandle of this backend points to: the WinUSB handle and what the pipes
// need to remember between transfers.
struct StartedInterface {
    WINUSB_INTERFACE_HANDLE winusb;
    ULONG timeoutMs;  // the PIPE_TRANSFER_TIMEOUT both pipes run with; 0 until both took it
    UCHAR stalePipe;  // an IN pipe whose last read failed: what waits there is stale; 0: none
};

// Sets PIPE_TRANSFER_TIMEOUT on pipes 0x01 and 0x81; remembered only when both took it, so
// that the next transfer tries again otherwise.
void ApplyPipeTimeout(StartedInterface& started, ULONG timeoutMs);

}  // namespace HalvoInterface::platform

#endif
