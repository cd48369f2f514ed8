#ifndef HALVOINTERFACE_EXPORT_H
#define HALVOINTERFACE_EXPORT_H

// HALVO_API marks what the shared library exports; everything else stays hidden.
// HALVO_INTERFACE_STATIC is defined for hosts of the static library by the build system,
// HALVO_INTERFACE_BUILDING while the library itself is compiled.
#if defined(HALVO_INTERFACE_STATIC)
#define HALVO_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(HALVO_INTERFACE_BUILDING)
#define HALVO_API __declspec(dllexport)
#else
#define HALVO_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define HALVO_API __attribute__((visibility("default")))
#else
#define HALVO_API
#endif

#endif
