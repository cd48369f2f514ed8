#ifndef HALVOINTERFACE_C_OPENING_H
#define HALVOINTERFACE_C_OPENING_H

#include <HalvoInterface/halvo.h>
#include <HalvoInterface/platform/Platform.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What every open function does around the platform it makes: check the time-out, hand out
// the handle or the reason there is none, and keep exceptions inside.
namespace HalvoInterface::c {

class Opening {
public:
    Opening(std::uint32_t timeoutMs, char* error, std::size_t errorSize)
        : timeoutMs(timeoutMs), error(error), errorSize(errorSize) {}

    // Runs `make`, which returns the handle (from Opened or Refused); an exception becomes
    // a refusal that says what failed.
    template <typename Make>
    halvo_device* Run(Make make) noexcept {
        try {
            if (timeoutMs < HALVO_TIMEOUT_MIN_MS || timeoutMs > HALVO_TIMEOUT_MAX_MS) return Refused(TimeoutError());
            return make();
        } catch (...) {
            return Failed();
        }
    }

    std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(timeoutMs); }

    // A new handle over `platform`, with an empty error text.
    halvo_device* Opened(std::unique_ptr<platform::Platform> platform);
    // No handle; `reason` goes to the error text.
    halvo_device* Refused(const std::string& reason) noexcept;

private:
    std::string TimeoutError() const;
    halvo_device* Failed() noexcept;

    std::uint32_t timeoutMs;
    char* error;
    std::size_t errorSize;
};

}  // namespace HalvoInterface::c

#endif
