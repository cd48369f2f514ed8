/*
 * Reads hex text strictly, refusing the whole text at the first bad token. ParseHexBytes splits at
 * spaces and tabs, ParseCommandCode steps over the 0x prefix, and both leave the digits to
 * ParseByte.
 */
#include "platform/sim/HexText.h"

namespace HalvoInterface::platform::sim {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One or two hex digits at text[from, to).
bool ParseByte(const std::string& text, std::size_t from, std::size_t to, std::uint8_t& byte) {
    if (to <= from || to - from > 2) return false;
    int value = 0;
    for (std::size_t i = from; i < to; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return false;
        // "9a" gives 9 * 16 + 10 = 154.
        value = value * 16 + digit;
    }
    byte = static_cast<std::uint8_t>(value);
    return true;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool ParseHexBytes(const std::string& text, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && Blank(text[i])) ++i;
        // Empty or blank text is valid and gives no bytes.
        if (i == text.size()) return true;
        const std::size_t start = i;
        while (i < text.size() && !Blank(text[i])) ++i;
        std::uint8_t byte = 0;
        // On failure the bytes read so far stay in `bytes`.
        if (bytes.size() == maxBytes || !ParseByte(text, start, i, byte)) return false;
        bytes.push_back(byte);
    }
}

bool ParseCommandCode(const std::string& text, std::uint8_t& code) {
    // The length is checked first, so text[1] exists; "0x123" then fails in ParseByte.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    return ParseByte(text, 2, text.size(), code);
}

}  // namespace HalvoInterface::platform::sim
