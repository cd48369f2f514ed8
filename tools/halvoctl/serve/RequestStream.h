#ifndef HALVOCTL_SERVE_REQUESTSTREAM_H
#define HALVOCTL_SERVE_REQUESTSTREAM_H

#include <httplib.h>

#include <chrono>
#include <string>

// One gathered request as the HTTP library reads it: its bytes come from memory, so that
// serving it never waits for the client; the answer goes to the socket, each of the library's
// writes (the head, the body, an event) whole within a time-out: a client that reads slowly or
// not at all is cut off, not waited for.
namespace halvoctl {
namespace serve {

class RequestStream : public httplib::Stream {
public:
    RequestStream(socket_t socket, const std::string& request, std::chrono::milliseconds writeTimeout)
        : sock(socket), request(request), writeTimeout(writeTimeout) {}

    bool is_readable() const override { return at < request.size(); }
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;  // 0 past the request: it has nothing more
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock; }

private:
    socket_t sock;
    const std::string& request;
    std::size_t at = 0;
    std::chrono::milliseconds writeTimeout;
};

}  // namespace serve
}  // namespace halvoctl

#endif
