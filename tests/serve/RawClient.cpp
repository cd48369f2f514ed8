#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace halvo_serve_test {

RawClient::RawClient(int port) : RawClient(port, nullptr, 0) {}

RawClient::RawClient(int port, const char* from, int receiveBuffer) {
    sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock >= 0 && receiveBuffer > 0)
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (sock >= 0 && from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        if (bind(sock, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            close(sock);
            sock = -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock >= 0 && connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        sock = -1;
    }
}

RawClient::~RawClient() {
    if (sock >= 0) close(sock);
}

bool RawClient::Send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t sent = send(sock, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

bool RawClient::ClosedWithin(std::chrono::milliseconds within, std::string& received) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{sock, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t got = recv(sock, buffer, sizeof buffer, 0);
        if (got <= 0) return true;
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string RawClient::ReadUntilClosed(std::chrono::milliseconds within) {
    std::string received;
    ClosedWithin(within, received);
    return received;
}

long PeakMemoryKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace halvo_serve_test
