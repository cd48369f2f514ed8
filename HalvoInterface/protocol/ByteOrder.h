/*
 * Converts 16- and 32-bit numbers to packet bytes and back by shifting, so the result does not
 * depend on the host's own byte order. The caller picks `at` so that all two or four bytes from
 * there lie inside the packet.
 */
#ifndef HALVOINTERFACE_PROTOCOL_BYTEORDER_H
#define HALVOINTERFACE_PROTOCOL_BYTEORDER_H

#include "protocol/Packet.h"

#include <cstddef>
#include <cstdint>

// Replies carry numbers least significant byte first; the main value in a command goes the
// other way. These helpers keep both directions in one place.
namespace HalvoInterface::protocol {

inline std::uint16_t ReadLE16(const Packet& p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

inline std::uint32_t ReadLE32(const Packet& p, std::size_t at) {
    // Each byte is widened before its shift: as a plain int, 0x80 or more moved up by 24 would
    // reach the sign bit.
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16) |
           (static_cast<std::uint32_t>(p[at + 3]) << 24);
}

inline std::uint32_t ReadBE32(const Packet& p, std::size_t at) {
    return (static_cast<std::uint32_t>(p[at]) << 24) |
           (static_cast<std::uint32_t>(p[at + 1]) << 16) |
           (static_cast<std::uint32_t>(p[at + 2]) << 8) | static_cast<std::uint32_t>(p[at + 3]);
}

inline void WriteLE16(Packet& p, std::size_t at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void WriteLE32(Packet& p, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void WriteBE32(Packet& p, std::size_t at, std::uint32_t v) {
    // The shift runs 24, 16, 8, 0, so 1000 (0x3E8) is stored as 00 00 03 E8.
    for (std::size_t i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace HalvoInterface::protocol

#endif
