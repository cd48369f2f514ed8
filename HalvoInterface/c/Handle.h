#ifndef HALVOINTERFACE_C_HANDLE_H
#define HALVOINTERFACE_C_HANDLE_H

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/halvo.h>
#include <HalvoInterface/platform/OpenErrorRecorder.h>
#include <HalvoInterface/platform/Platform.h>

#include <memory>
#include <utility>

// What a C handle owns: the platform, the recorder of open errors over it, and the device
// object on top. Members are destroyed bottom-up, so the device releases what it holds while
// its platform still exists.
struct halvo_device {
    explicit halvo_device(std::unique_ptr<HalvoInterface::platform::Platform> owned)
        : platform(std::move(owned)), opens(*platform), device(opens) {}

    std::unique_ptr<HalvoInterface::platform::Platform> platform;
    HalvoInterface::platform::OpenErrorRecorder opens;
    HalvoInterface::HalvoDevice device;
};

#endif
