#ifndef HALVO_FUZZ_BYTESOURCE_H
#define HALVO_FUZZ_BYTESOURCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halvo_fuzz {

// The fuzzer's input, read front to back. Past its end every byte reads as 0, which every
// answer of the scripted platform takes as "what a healthy device would say": a short input
// is a healthy run, and each byte the fuzzer adds changes one answer.
class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool Empty() const { return at >= size; }

    std::uint8_t Byte() { return at < size ? data[at++] : 0; }

    std::uint32_t Uint32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }

    // Copies up to n bytes into out and returns how many there were.
    std::size_t Take(void* out, std::size_t n) {
        const std::size_t got = std::min(n, size - std::min(at, size));
        if (got > 0) std::memcpy(out, data + at, got);
        at += got;
        return got;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

}  // namespace halvo_fuzz

#endif
