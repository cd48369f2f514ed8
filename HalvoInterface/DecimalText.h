#ifndef HALVOINTERFACE_DECIMALTEXT_H
#define HALVOINTERFACE_DECIMALTEXT_H

#include <cstdint>
#include <string>

namespace HalvoInterface {

// Unsigned base 10, no sign, no leading zeros, no grouping.
std::string Decimal(std::uint32_t value);

// A time counter in units of 1/36 hour as "27h 46min" (minutes rounded down).
std::string TimeText(std::uint32_t units);

}  // namespace HalvoInterface

#endif
