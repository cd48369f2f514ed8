#ifndef HALVOCTL_OPENERRORS_H
#define HALVOCTL_OPENERRORS_H

#include <HalvoInterface/platform/PlatformDecorator.h>

#include <cstdint>

// Remembers how the last open went. A connection status of 8 covers both "not our device" and
// "the open failed"; the open's last-error code tells access denied from busy, so that the
// message can name the fix.
namespace halvoctl {

class OpenErrors : public HalvoInterface::platform::PlatformDecorator {
public:
    using PlatformDecorator::PlatformDecorator;

    HalvoInterface::platform::OpenResult OpenPath(const char16_t* path) override;

    // Forgets the last open, before a new connection attempt.
    void Reset();
    bool Opened() const { return tried; }   // an open was tried since Reset
    std::uint32_t LastError() const { return lastError; }  // its last-error code

private:
    bool tried = false;
    std::uint32_t lastError = 0;
};

}  // namespace halvoctl

#endif
