#ifndef HALVOINTERFACE_C_BOUNDARY_H
#define HALVOINTERFACE_C_BOUNDARY_H

#include <cstddef>
#include <string>

// The edge between the C++ library and its C hosts: nothing thrown may cross it, and texts
// leave it only as copies into the host's buffer.
namespace HalvoInterface::c {

// Runs `body` and gives its result; an exception (the library throws none of its own, but
// an allocation can fail) gives `failed` instead.
template <typename Result, typename Body>
Result Guarded(Result failed, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// Copies `text` into buffer[0..size): at most size - 1 characters and a NUL, nothing when
// buffer is null or size is 0. Returns the length of the whole text, so that a result >= size
// tells the host its buffer was too small.
std::size_t CopyText(const char* text, std::size_t length, char* buffer, std::size_t size) noexcept;
inline std::size_t CopyText(const std::string& text, char* buffer, std::size_t size) noexcept {
    return CopyText(text.data(), text.size(), buffer, size);
}

}  // namespace HalvoInterface::c

#endif
