#ifndef HALVOINTERFACE_PLATFORM_WINDOWS_WINAPI_H
#define HALVOINTERFACE_PLATFORM_WINDOWS_WINAPI_H

// The Windows headers the backend needs, in the one order that works. They define a macro
// named `interface`: no identifier of ours may use that word.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>
#include <winusb.h>

#endif
