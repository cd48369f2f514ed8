/*
 * Formats unsigned counters as text with integer arithmetic.
 */
#include "DecimalText.h"

namespace HalvoInterface {

std::string Decimal(std::uint32_t value) { return std::to_string(value); }

std::string TimeText(std::uint32_t units) {
    const std::uint32_t hours = units / 36;
    // The remainder is at most 35, so minutes run from 0 to 58: 1000 units leave 28 after 27
    // hours, and 28 * 60 / 36 gives 46.
    const std::uint32_t minutes = (units % 36) * 60 / 36;
    return Decimal(hours) + "h " + Decimal(minutes) + "min";
}

}  // namespace HalvoInterface
