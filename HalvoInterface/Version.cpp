#include <HalvoInterface/Version.h>
#include <HalvoInterface/halvo.h>

// HALVO_LIBRARY_VERSION is CMake's project version (HalvoInterface/CMakeLists.txt).
namespace HalvoInterface {

const char* LibraryVersion() { return HALVO_LIBRARY_VERSION; }

}  // namespace HalvoInterface

const char* HALVO_CALL halvo_library_version(void) { return HalvoInterface::LibraryVersion(); }
