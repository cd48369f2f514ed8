// One QEMU connection: a RedirDevice on a socket pair, and the bytes moved between the pair and
// QEMU, with the device's disconnect held back and the connection ended once the device is back.
#include "RedirRelay.h"

#include "RedirDevice.h"

#include <usbredirproto.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace halvo_redir {
namespace {

// A packet's header: type, length, then its id, of 32 bits until both peers announced 64-bit ids.
constexpr std::size_t kShortHeader = 12;
constexpr std::size_t kLongHeader = sizeof(usb_redir_header);

std::uint32_t Word(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;  // usbredir is little-endian, as is every host this runs on
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Whether QEMU's hello (its first packet, with a 32-bit id header) announces 64-bit ids, which
// both sides then use for every later packet. Unknown until the whole hello came.
class PeerHello {
public:
    void Take(const std::uint8_t* data, std::size_t length) {
        if (known) return;
        bytes.insert(bytes.end(), data, data + length);
        if (bytes.size() < kShortHeader) return;
        const std::size_t end = kShortHeader + Word(&bytes[4]);
        if (bytes.size() < end) return;
        const std::size_t capsAt = kShortHeader + sizeof(usb_redir_hello_header::version);
        const std::size_t word = usb_redir_cap_64bits_ids / 32;
        const std::size_t at = capsAt + word * 4;
        longIds = at + 4 <= end && (Word(&bytes[at]) >> (usb_redir_cap_64bits_ids % 32) & 1) != 0;
        known = true;
        bytes.clear();
    }
    bool LongIds() const { return longIds; }

private:
    std::vector<std::uint8_t> bytes;
    bool known = false;
    bool longIds = false;
};

// The device's packets on their way to QEMU: every byte passes at once, except from a
// disconnect on, which waits `hold` first.
class Outgoing {
public:
    explicit Outgoing(std::chrono::milliseconds hold) : hold(hold) {}

    void Take(const std::uint8_t* data, std::size_t length) { buffer.insert(buffer.end(), data, data + length); }

    // Sends what may go; false on a socket error.
    bool Flush(int qemu, const PeerHello& peer, bool verbose) {
        const auto now = std::chrono::steady_clock::now();
        while (next == cleared) {
            const std::size_t header = first ? kShortHeader : peer.LongIds() ? kLongHeader : kShortHeader;
            if (next + header > base + buffer.size()) break;
            const std::uint8_t* at = &buffer[next - base];
            if (Word(at) == usb_redir_device_disconnect && !disconnected) {
                if (holdUntil == std::chrono::steady_clock::time_point{}) {
                    holdUntil = now + hold;
                    if (verbose)
                        std::fprintf(stderr, "halvo_usbredir_device: disconnect held back %lld ms\n",
                                     static_cast<long long>(hold.count()));
                }
                if (now < holdUntil) break;
                disconnected = true;
            }
            first = false;
            cleared = next + header + Word(at + 4);
            next = cleared;
        }
        const std::size_t send = std::min(cleared, base + buffer.size()) - base;
        if (send == 0) return true;
        if (!SendAll(qemu, buffer.data(), send)) return false;
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(send));
        base += send;
        return true;
    }

    bool Holding() const { return holdUntil != std::chrono::steady_clock::time_point{} && !disconnected; }
    std::chrono::steady_clock::time_point HoldUntil() const { return holdUntil; }
    // The device's disconnect has gone to QEMU.
    bool Disconnected() const { return disconnected; }

private:
    const std::chrono::milliseconds hold;
    std::vector<std::uint8_t> buffer;
    std::size_t base = 0;     // the stream offset of buffer[0]
    std::size_t next = 0;     // where the next packet's header starts
    std::size_t cleared = 0;  // bytes before this offset may go
    bool first = true;        // the device's hello: a 32-bit id header
    std::chrono::steady_clock::time_point holdUntil{};
    bool disconnected = false;
};

}  // namespace

Ended ServeConnection(int qemu, const HalvoInterface::platform::SimDeviceConfig& config, bool verbose) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::perror("halvo_usbredir_device: socketpair");
        return Ended::Failed;
    }
    RedirDevice device(pair[0], config, verbose);
    std::thread runner([&device] { device.Run(); });

    // A few polling intervals of the IN endpoint: QEMU's controller has taken the reply by then.
    const auto interval = std::max<long long>(1, config.interval.count());
    PeerHello peer;
    Outgoing outgoing(std::chrono::milliseconds(std::max<long long>(20, 4 * interval)));
    Ended ended = Ended::PeerClosed;
    std::uint8_t chunk[16384];
    for (;;) {
        int waitMs = outgoing.Disconnected() ? 10 : 200;
        if (outgoing.Holding()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                outgoing.HoldUntil() - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::clamp<long long>(left.count() + 1, 1, 200));
        }
        pollfd ready[2] = {{qemu, POLLIN, 0}, {pair[1], POLLIN, 0}};
        if (poll(ready, 2, waitMs) < 0 && errno != EINTR) {
            std::perror("halvo_usbredir_device: poll");
            ended = Ended::Failed;
            break;
        }
        if (ready[0].revents != 0) {
            const ssize_t got = recv(qemu, chunk, sizeof chunk, 0);
            if (got <= 0) break;  // QEMU closed the connection
            peer.Take(chunk, static_cast<std::size_t>(got));
            if (!SendAll(pair[1], chunk, static_cast<std::size_t>(got))) {
                ended = Ended::Failed;
                break;
            }
        }
        if (ready[1].revents != 0) {
            const ssize_t got = recv(pair[1], chunk, sizeof chunk, 0);
            if (got <= 0) {
                ended = Ended::Failed;  // the device's side ended on its own: a socket error there
                break;
            }
            outgoing.Take(chunk, static_cast<std::size_t>(got));
        }
        if (!outgoing.Flush(qemu, peer, verbose)) break;
        if (outgoing.Disconnected() && device.Model().Present()) {
            if (verbose) std::fputs("halvo_usbredir_device: the device is back: connection closed\n", stderr);
            ended = Ended::DeviceBack;
            break;
        }
    }
    shutdown(pair[1], SHUT_RDWR);
    runner.join();
    close(pair[1]);
    close(pair[0]);
    return ended;
}

}  // namespace halvo_redir
