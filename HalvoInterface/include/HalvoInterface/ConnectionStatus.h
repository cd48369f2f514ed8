#ifndef HALVOINTERFACE_CONNECTIONSTATUS_H
#define HALVOINTERFACE_CONNECTIONSTATUS_H

#include <HalvoInterface/Export.h>

#include <cstdint>

namespace HalvoInterface {

// What the status of ConnectDevice means, in a few words for people, e.g. "no device at that
// index". `connected` is what ConnectDevice returned (status 0 means two things). Any other
// status gives "unknown status". The text is static: never freed, never changed.
HALVO_API const char* ConnectionStatusMeaning(std::uint8_t status, bool connected);

}  // namespace HalvoInterface

#endif
