#ifndef HALVOINTERFACE_PLATFORM_SIM_HEXTEXT_H
#define HALVOINTERFACE_PLATFORM_SIM_HEXTEXT_H

#include "platform/sim/SimOnly.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The small texts that profiles and traces are made of.
namespace HalvoInterface::platform::sim {

// "21 94 0a": bytes of one or two hex digits (either case) separated by blanks. False when
// a token is not such a byte or there are more than `maxBytes`.
bool ParseHexBytes(const std::string& text, std::size_t maxBytes, std::vector<std::uint8_t>& bytes);

// "0x20", "0XD6": a command code, "0x" and one or two hex digits.
bool ParseCommandCode(const std::string& text, std::uint8_t& code);

}  // namespace HalvoInterface::platform::sim

#endif
