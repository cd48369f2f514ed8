// Compiled as C++11 with every warning as an error: hosts with old compilers include these.
#include <HalvoInterface/ConnectionStatus.h>
#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/halvo.h>
#include <HalvoInterface/platform/DeviceList.h>
#include <HalvoInterface/platform/LibusbPlatform.h>
#include <HalvoInterface/platform/OpenErrorRecorder.h>
#include <HalvoInterface/platform/Platform.h>
#include <HalvoInterface/platform/PlatformDecorator.h>
#include <HalvoInterface/platform/SimPlatform.h>
#include <HalvoInterface/platform/SimProfile.h>
#include <HalvoInterface/platform/TracingPlatform.h>
#include <HalvoInterface/platform/WindowsPlatform.h>

#include <sstream>

// Uses the public headers together from C++11 code: a simulated platform, a tracing platform
// around it and a device object on top, each declared after what it is built on so that it is
// destroyed first. Returns 2 if an empty profile is rejected, 0 if the connection succeeds and 1
// if not.
int HalvoPublicHeadersCompileAsCxx11() {
    HalvoInterface::platform::SimPlatform sim;
    std::ostringstream trace;
    HalvoInterface::platform::TracingPlatform traced(sim, trace);
    if (!HalvoInterface::platform::ParseSimProfile("{}").ok) return 2;
    HalvoInterface::HalvoDevice device(traced);
    std::uint8_t status = 0;
    return device.ConnectDevice(0, &status) ? 0 : 1;
}
