#ifndef HALVOCTL_SERVE_REQUESTCHECKS_H
#define HALVOCTL_SERVE_REQUESTCHECKS_H

#include <set>
#include <string>

// Who may talk to the dashboard. Every request must name this server in its Host header (a
// page of another site whose name was rebound to this address names its own), and a request
// from a page must come from this server's own origin. A request that changes the device
// must also carry the run's token: "Authorization: Bearer TOKEN".
namespace halvoctl {
namespace serve {

struct RequestHeaders {
    bool hasHost = false;
    std::string host;
    bool hasOrigin = false;
    std::string origin;
    std::string authorization;
};

// What to answer instead of serving: status 0 serves.
struct Refusal {
    int status = 0;
    std::string reason;  // one line
};

class RequestChecks {
public:
    // `bindAddress` as the server listens on it (an IP address or a name). On a loopback
    // address the names "localhost", "127.0.0.1" and "[::1]" are this server too; on every
    // interface (0.0.0.0 or ::), any IP address is (a rebound name is not an address).
    RequestChecks(const std::string& bindAddress, int port, const std::string& token);

    Refusal Check(const RequestHeaders& headers, bool changesState) const;

    // "127.0.0.1:8080": how the printed address names this server.
    const std::string& Authority() const { return authority; }

private:
    bool HostAllowed(const std::string& host) const;

    std::set<std::string> names;  // lower case; IPv6 addresses in brackets
    bool anyAddress = false;
    int port;
    std::string token;
    std::string authority;
};

// Whether the text is an IPv4 address, or an IPv6 address in brackets.
bool IsAddressLiteral(const std::string& name);

// Whether listening there keeps the server to this machine: localhost, 127.x.x.x, ::1.
bool IsLoopback(const std::string& address);

}  // namespace serve
}  // namespace halvoctl

#endif
