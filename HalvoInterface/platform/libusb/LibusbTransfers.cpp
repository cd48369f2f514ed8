/*
 * Moves bytes over the OUT and IN endpoints with blocking libusb calls and reports how each call
 * ended and how much was moved. WriteOut and ReadIn check the Pipes, pass through Transfer and let
 * Result turn the libusb code into an Outcome; ClearHalt makes its own libusb call but shares the
 * translation. The Pipes carries the state between calls: once `gone` is set, later calls return
 * at once, and a `turn` mutex, when set, makes them run one after another.
 */
#include "platform/libusb/LibusbTransfers.h"

#include <libusb.h>

#include <algorithm>
#include <climits>

namespace HalvoInterface::platform::libusb {
namespace {

int Transfer(Pipes& pipes, std::uint8_t type, std::uint8_t endpoint, unsigned char* data, int length,
             int* transferred, unsigned timeoutMs) {
    // Stays empty without a turn; otherwise it is held until the blocking call has returned.
    std::unique_lock<std::mutex> turn;
    if (pipes.turn != nullptr) turn = std::unique_lock<std::mutex>(*pipes.turn);
    const int error = type == LIBUSB_TRANSFER_TYPE_BULK
                          ? libusb_bulk_transfer(pipes.handle, endpoint, data, length, transferred, timeoutMs)
                          : libusb_interrupt_transfer(pipes.handle, endpoint, data, length, transferred, timeoutMs);
    if (error == LIBUSB_ERROR_NO_DEVICE) pipes.gone = true;
    return error;
}

TransferResult Result(int error, int transferred, std::size_t length) {
    // A negative count becomes 0 and one above `length` is cut to it, so 70 of 64 reads as 64.
    const std::size_t got = std::min(static_cast<std::size_t>(std::max(transferred, 0)), length);
    switch (error) {
        case LIBUSB_SUCCESS: return {Outcome::Success, got};
        case LIBUSB_ERROR_TIMEOUT: return {Outcome::Timeout, got};
        case LIBUSB_ERROR_PIPE: return {Outcome::Stalled, got};
        case LIBUSB_ERROR_NO_DEVICE: return {Outcome::Gone, got};
        default: return {Outcome::Failure, got};
    }
}

}  // namespace

bool ContextNeedsTurns() {
    const libusb_version* v = libusb_get_version();
    return v->major == 1 && v->minor == 0 && v->micro < 27;
}

TransferResult WriteOut(Pipes& pipes, const std::uint8_t* data, std::size_t length, unsigned timeoutMs) {
    if (pipes.gone) return {Outcome::Gone, 0};
    // The range check keeps the cast to int below from changing the length.
    if (pipes.handle == nullptr || data == nullptr || length > INT_MAX) return {Outcome::Failure, 0};
    int transferred = 0;
    // libusb only reads an OUT buffer; its signature is shared with IN transfers.
    const int error = Transfer(pipes, pipes.outType, kEndpointOut, const_cast<std::uint8_t*>(data),
                               static_cast<int>(length), &transferred, timeoutMs);
    return Result(error, transferred, length);
}

TransferResult ReadIn(Pipes& pipes, std::uint8_t* data, std::size_t length, unsigned timeoutMs) {
    if (pipes.gone) return {Outcome::Gone, 0};
    if (pipes.handle == nullptr || data == nullptr || length > INT_MAX) return {Outcome::Failure, 0};
    int transferred = 0;
    // The longer of the two timeouts wins, so a caller's short wait cannot undercut the polling
    // interval.
    const int error = Transfer(pipes, pipes.inType, kEndpointIn, data, static_cast<int>(length), &transferred,
                               std::max(timeoutMs, pipes.shortestReadMs));
    return Result(error, transferred, length);
}

Outcome ClearHalt(Pipes& pipes, std::uint8_t endpoint) {
    if (pipes.gone) return Outcome::Gone;
    if (pipes.handle == nullptr) return Outcome::Failure;
    std::unique_lock<std::mutex> turn;
    if (pipes.turn != nullptr) turn = std::unique_lock<std::mutex>(*pipes.turn);
    const int error = libusb_clear_halt(pipes.handle, endpoint);
    if (error == LIBUSB_ERROR_NO_DEVICE) pipes.gone = true;
    // Zero counts, as only the outcome is wanted.
    return Result(error, 0, 0).outcome;
}

}  // namespace HalvoInterface::platform::libusb
