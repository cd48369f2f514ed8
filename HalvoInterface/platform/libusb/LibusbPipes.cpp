// The two pipes of a started interface: which endpoints they are, and one synchronous
// transfer each way. Which reply answers which command is not decided here: the exchange
// above the platform does that for every backend.
#include "platform/libusb/LibusbInternal.h"

#include <libusb.h>

#include <algorithm>
#include <climits>

namespace HalvoInterface::platform::libusb {
namespace {

// A read must last at least one polling interval of the IN endpoint, or a reply waiting in
// the device would not be asked for in time.
unsigned ShortestReadMs(const libusb_endpoint_descriptor& in, int speed) {
    unsigned interval = 0;
    if ((in.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
        if (speed >= LIBUSB_SPEED_HIGH) {
            const unsigned exponent = std::min<unsigned>(std::max<unsigned>(in.bInterval, 1) - 1, 15);
            interval = ((1u << exponent) + 7) / 8;  // 125 us units
        } else {
            interval = in.bInterval;
        }
    }
    return interval + 2;
}

bool UsableType(std::uint8_t type) {
    return type == LIBUSB_TRANSFER_TYPE_INTERRUPT || type == LIBUSB_TRANSFER_TYPE_BULK;
}

int Transfer(Pipes& pipes, std::uint8_t type, std::uint8_t endpoint, unsigned char* data, int length,
             int* transferred, unsigned timeoutMs) {
    std::unique_lock<std::mutex> turn;
    if (pipes.turn != nullptr) turn = std::unique_lock<std::mutex>(*pipes.turn);
    const int error =
        type == LIBUSB_TRANSFER_TYPE_BULK
            ? libusb_bulk_transfer(pipes.handle, endpoint, data, length, transferred, timeoutMs)
            : libusb_interrupt_transfer(pipes.handle, endpoint, data, length, transferred, timeoutMs);
    if (error == LIBUSB_ERROR_NO_DEVICE) pipes.gone = true;
    return error;
}

// How libusb's error for a transfer reads to the exchange.
TransferResult Result(int error, int transferred, std::size_t length) {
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

bool FindPipes(libusb_device_handle* handle, Pipes& pipes) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != LIBUSB_SUCCESS)
        return false;

    const libusb_endpoint_descriptor* out = nullptr;
    const libusb_endpoint_descriptor* in = nullptr;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& iface = config->interface[i];
        if (iface.num_altsetting < 1 || iface.altsetting[0].bInterfaceNumber != 0) continue;
        const libusb_interface_descriptor& setting = iface.altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if (endpoint.bEndpointAddress == kEndpointOut) out = &endpoint;
            if (endpoint.bEndpointAddress == kEndpointIn) in = &endpoint;
        }
    }

    bool found = false;
    if (out != nullptr && in != nullptr) {
        const auto outType = static_cast<std::uint8_t>(out->bmAttributes & LIBUSB_TRANSFER_TYPE_MASK);
        const auto inType = static_cast<std::uint8_t>(in->bmAttributes & LIBUSB_TRANSFER_TYPE_MASK);
        if (UsableType(outType) && UsableType(inType)) {
            pipes.handle = handle;
            pipes.outType = outType;
            pipes.inType = inType;
            pipes.shortestReadMs = ShortestReadMs(*in, libusb_get_device_speed(libusb_get_device(handle)));
            found = true;
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

bool ContextNeedsTurns() {
    const libusb_version* v = libusb_get_version();
    return v->major == 1 && v->minor == 0 && v->micro < 27;
}

TransferResult WriteOut(Pipes& pipes, const std::uint8_t* data, std::size_t length, unsigned timeoutMs) {
    if (pipes.gone) return {Outcome::Gone, 0};
    if (pipes.handle == nullptr || data == nullptr || length > INT_MAX) return {Outcome::Failure, 0};
    int transferred = 0;
    pipes.writeStarted = std::chrono::steady_clock::now();
    // libusb only reads an OUT buffer; its signature is shared with IN transfers.
    const int error = Transfer(pipes, pipes.outType, kEndpointOut, const_cast<std::uint8_t*>(data),
                               static_cast<int>(length), &transferred, timeoutMs);
    return Result(error, transferred, length);
}

TransferResult ReadIn(Pipes& pipes, std::uint8_t* data, std::size_t length, unsigned timeoutMs) {
    if (pipes.gone) return {Outcome::Gone, 0};
    if (pipes.handle == nullptr || data == nullptr || length > INT_MAX) return {Outcome::Failure, 0};
    int transferred = 0;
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
    return Result(error, 0, 0).outcome;
}

}  // namespace HalvoInterface::platform::libusb
