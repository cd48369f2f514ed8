/*
 * Turns typed text into integers and durations, taking the whole text or nothing: one stray
 * character, a space included, makes it fail. ParseNumber reads a sign and a 64-bit magnitude,
 * which ParseInt32 and ParseUInt32 then narrow to their range. ParseDuration scans its own digits,
 * so it takes neither a sign nor hex. The three public functions write their result only on
 * success, so a caller's default survives a bad text.
 */
#include "Values.h"

#include <algorithm>
#include <limits>

namespace halvoctl {
namespace {

// Sign and magnitude; false for anything but [-]digits or [-]0x hex digits, or a magnitude
// beyond 64 bits.
bool ParseNumber(const std::string& text, bool& negative, std::uint64_t& magnitude) {
    std::size_t i = 0;
    negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    unsigned base = 10;
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches the texts with no digit at all: "", "-" and "0x".
    if (i == text.size()) return false;
    magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Tested before multiplying, as unsigned arithmetic would wrap silently. At magnitude
        // 1844674407370955161 in base 10 a further digit 5 just reaches the 64-bit maximum, and a
        // 6 is refused.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return false;
        magnitude = magnitude * base + digit;
    }
    return true;
}

}  // namespace

bool ParseInt32(const std::string& text, std::int32_t& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseNumber(text, negative, magnitude)) return false;
    // The negative side reaches one further: "-2147483648" is taken, "2147483648" is not. That
    // magnitude does not fit 32 signed bits, hence the negation in 64 bits below.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) return false;
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

bool ParseUInt32(const std::string& text, std::uint32_t& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    // A minus sign is refused whatever follows, so "-0" fails too.
    if (!ParseNumber(text, negative, magnitude) || negative || magnitude > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(magnitude);
    return true;
}

bool ParseDuration(const std::string& text, std::uint64_t& milliseconds) {
    // With digits only the search gives npos, which min turns into the text's length. The limit of
    // 12 digits keeps stoull from throwing for range.
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digits == 0 || digits > 12) return false;
    const std::string unit = digits == text.size() ? "s" : text.substr(digits);
    std::uint64_t scale = 0;
    if (unit == "ms")
        scale = 1;
    else if (unit == "s")
        scale = 1000;
    else if (unit == "min" || unit == "m")
        scale = 60 * 1000;
    else if (unit == "h")
        scale = 60 * 60 * 1000;
    else
        return false;
    const std::uint64_t count = std::stoull(text.substr(0, digits));
    const std::uint64_t kYear = 365ull * 24 * 60 * 60 * 1000;
    // The year is divided into the unit at hand: for "h" the limit is 8760, so "8760h" passes and
    // "8761h" does not.
    if (count == 0 || count > kYear / scale) return false;
    milliseconds = count * scale;
    return true;
}

}  // namespace halvoctl
