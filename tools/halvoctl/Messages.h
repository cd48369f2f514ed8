#ifndef HALVOCTL_MESSAGES_H
#define HALVOCTL_MESSAGES_H

#include <cstdint>
#include <string>

// What a connection status means, and what to do about a failed connection, in words.
namespace halvoctl {

// How a connection attempt went, as far as the tool can tell.
struct Attempt {
    std::int32_t index = 0;
    std::uint8_t status = 0;
    bool connected = false;
    bool opened = false;         // an open was tried
    std::uint32_t openError = 0;  // its last-error code (0: it succeeded)
};

// "connected", "connected to the connection held (a second open was refused)", ...
std::string StatusWords(std::uint8_t status, bool connected);

// The one line for a failed attempt: what happened and what to do, e.g.
// "no device found at index 0 (status 2): plug the device in or check --device".
std::string ConnectFailure(const Attempt& attempt);

}  // namespace halvoctl

#endif
