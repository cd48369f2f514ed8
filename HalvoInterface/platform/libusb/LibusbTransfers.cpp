#include "platform/libusb/LibusbTransfers.h"

#include "protocol/Packet.h"

#include <libusb.h>

#include <algorithm>
#include <climits>

namespace HalvoInterface::platform::libusb {
namespace {

// Enough for several late replies in a row; a device that never stops sending is not
// drained for ever.
constexpr int kMaxDrainReads = 16;

int Transfer(Pipes& pipes, std::uint8_t type, std::uint8_t endpoint, unsigned char* data, int length,
             int* transferred, unsigned timeoutMs) {
    std::unique_lock<std::mutex> turn;
    if (pipes.turn != nullptr) turn = std::unique_lock<std::mutex>(*pipes.turn);
    const int error = type == LIBUSB_TRANSFER_TYPE_BULK
                          ? libusb_bulk_transfer(pipes.handle, endpoint, data, length, transferred, timeoutMs)
                          : libusb_interrupt_transfer(pipes.handle, endpoint, data, length, transferred, timeoutMs);
    if (error == LIBUSB_ERROR_NO_DEVICE) pipes.gone = true;
    return error;
}

void DrainStaleInput(Pipes& pipes, const StaleInput& stale) {
    std::uint8_t discard[protocol::kPacketSize];
    for (int i = 0; i < kMaxDrainReads && !pipes.gone; ++i) {
        int got = 0;
        if (Transfer(pipes, pipes.inType, kEndpointIn, discard, sizeof discard, &got, pipes.drainWaitMs) !=
            LIBUSB_SUCCESS)
            break;
        if (stale.listener != nullptr && got > 0)
            stale.listener->StaleInput(stale.iface, discard, static_cast<std::size_t>(got));
    }
    pipes.drainPending = false;
}

TransferResult Result(int error, int transferred, std::size_t length) {
    const std::size_t got = std::min(static_cast<std::size_t>(std::max(transferred, 0)), length);
    if (error == LIBUSB_SUCCESS) return {Outcome::Success, got};
    return {error == LIBUSB_ERROR_TIMEOUT ? Outcome::Timeout : Outcome::Failure, got};
}

}  // namespace

bool ContextNeedsTurns() {
    const libusb_version* v = libusb_get_version();
    return v->major == 1 && v->minor == 0 && v->micro < 27;
}

TransferResult WriteOut(Pipes& pipes, const std::uint8_t* data, std::size_t length, unsigned timeoutMs,
                        const StaleInput& stale) {
    if (pipes.handle == nullptr || pipes.gone || data == nullptr || length > INT_MAX) return {Outcome::Failure, 0};
    if (pipes.drainPending) DrainStaleInput(pipes, stale);
    if (pipes.gone) return {Outcome::Failure, 0};
    int transferred = 0;
    // libusb only reads an OUT buffer; its signature is shared with IN transfers.
    const int error = Transfer(pipes, pipes.outType, kEndpointOut, const_cast<std::uint8_t*>(data),
                               static_cast<int>(length), &transferred, timeoutMs);
    if (length > 0) pipes.lastCommand = data[0];
    return Result(error, transferred, length);
}

TransferResult ReadIn(Pipes& pipes, std::uint8_t* data, std::size_t length, unsigned timeoutMs) {
    if (pipes.handle == nullptr || pipes.gone || data == nullptr || length > INT_MAX) return {Outcome::Failure, 0};
    int transferred = 0;
    const int error =
        Transfer(pipes, pipes.inType, kEndpointIn, data, static_cast<int>(length), &transferred, timeoutMs);
    const bool ownReply = error == LIBUSB_SUCCESS && transferred > 0 && data[0] == protocol::ReplyCode(pipes.lastCommand);
    if (!ownReply && !pipes.gone) pipes.drainPending = true;
    return Result(error, transferred, length);
}

}  // namespace HalvoInterface::platform::libusb
