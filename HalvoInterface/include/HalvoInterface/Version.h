#ifndef HALVOINTERFACE_VERSION_H
#define HALVOINTERFACE_VERSION_H

#include <HalvoInterface/Export.h>

namespace HalvoInterface {

// The version of the library that is loaded, "MAJOR.MINOR.PATCH" (CMake's project version,
// e.g. "1.3.0"): the same as halvo_library_version() and the DLL's version resource. Not the
// device protocol's version, which GetInterfaceVersion gives ("1.03"). A static text.
HALVO_API const char* LibraryVersion();

}  // namespace HalvoInterface

#endif
