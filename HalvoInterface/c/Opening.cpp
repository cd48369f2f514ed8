#include "c/Opening.h"

#include "c/Boundary.h"
#include "c/Handle.h"

#include <cstring>
#include <exception>
#include <new>

namespace HalvoInterface::c {

halvo_device* Opening::Opened(std::unique_ptr<platform::Platform> platform) {
    halvo_device* handle = new halvo_device(std::move(platform));
    CopyText("", 0, error, errorSize);
    return handle;
}

halvo_device* Opening::Refused(const std::string& reason) noexcept {
    CopyText(reason, error, errorSize);
    return nullptr;
}

std::string Opening::TimeoutError() const {
    return "timeout_ms: " + std::to_string(timeoutMs) + " is out of range (" + std::to_string(HALVO_TIMEOUT_MIN_MS) +
           " to " + std::to_string(HALVO_TIMEOUT_MAX_MS) + ")";
}

// Called inside the handler, so the exception in flight can be asked what it was. Its text
// is not copied through a std::string: memory may be what ran out.
halvo_device* Opening::Failed() noexcept {
    const char* what = "the handle could not be made";
    try {
        // Only ever called from a catch block (see the header), so an exception is in flight.
        // cppcheck-suppress rethrowNoCurrentException
        throw;
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    CopyText(what, std::strlen(what), error, errorSize);
    return nullptr;
}

}  // namespace HalvoInterface::c
