#ifndef HALVOCTL_VALUES_H
#define HALVOCTL_VALUES_H

#include <cstdint>
#include <string>

// Numbers as users type them: decimal or 0x-hex, optionally negative. Octal is not a thing
// here: "010" is ten.
namespace halvoctl {

bool ParseInt32(const std::string& text, std::int32_t& value);
bool ParseUInt32(const std::string& text, std::uint32_t& value);

// A length of time: a whole number with a unit, "500ms", "30s", "5min", "2h", or without one
// in seconds ("30"). Up to a year; false for anything else, zero included.
bool ParseDuration(const std::string& text, std::uint64_t& milliseconds);

}  // namespace halvoctl

#endif
