/*
 * Implements the bounded copy that carries texts into a C host's buffer.
 */
#include "c/Boundary.h"

#include <algorithm>
#include <cstring>

namespace HalvoInterface::c {

std::size_t CopyText(const char* text, std::size_t length, char* buffer, std::size_t size) noexcept {
    if (buffer != nullptr && size > 0) {
        // One byte is kept for the NUL: length 10 into size 4 copies 3 characters, ends at
        // buffer[3] and still returns 10.
        const std::size_t copied = std::min(length, size - 1);
        if (copied > 0) std::memcpy(buffer, text, copied);
        buffer[copied] = '\0';
    }
    return length;
}

}  // namespace HalvoInterface::c
