#ifndef HALVOINTERFACE_PLATFORM_LIBUSB_LIBUSBTRANSFERS_H
#define HALVOINTERFACE_PLATFORM_LIBUSB_LIBUSBTRANSFERS_H

#include <HalvoInterface/platform/Platform.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

struct libusb_device_handle;

// The two pipes of a started interface and the synchronous transfers on them.
namespace HalvoInterface::platform::libusb {

inline constexpr std::uint8_t kEndpointOut = 0x01;
inline constexpr std::uint8_t kEndpointIn = 0x81;

// Transfers on one Pipes are serialised by the caller, so its state needs no lock.
struct Pipes {
    libusb_device_handle* handle = nullptr;  // null once the device handle has been closed
    std::uint8_t outType = 0;                // LIBUSB_TRANSFER_TYPE_INTERRUPT or _BULK
    std::uint8_t inType = 0;
    unsigned shortestReadMs = 0;  // a read shorter than one polling interval could not see a reply
    bool gone = false;            // the device went away: every transfer fails at once
    std::mutex* turn = nullptr;  // when set, transfers of the whole context take turns on it
};

// libusb before 1.0.27 may touch a finished synchronous transfer after its owner was told
// it is done, when two threads transfer on one context at a time.
bool ContextNeedsTurns();

// Finds endpoints 0x01 (out) and 0x81 (in) in the claimed interface 0 and how they
// transfer; false when the interface lacks one of them or uses another transfer type.
bool FindPipes(libusb_device_handle* handle, Pipes& pipes);

// One synchronous transfer each, reporting exactly what was transferred: a halted endpoint
// as Outcome::Stalled, a device that went away as Outcome::Gone.
TransferResult WriteOut(Pipes& pipes, const std::uint8_t* data, std::size_t length, unsigned timeoutMs);
TransferResult ReadIn(Pipes& pipes, std::uint8_t* data, std::size_t length, unsigned timeoutMs);
Outcome ClearHalt(Pipes& pipes, std::uint8_t endpoint);

}  // namespace HalvoInterface::platform::libusb

#endif
