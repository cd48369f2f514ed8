// Compiled as C++11 with every warning as an error: hosts with old compilers include these.
#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/DeviceList.h>
#include <HalvoInterface/platform/LibusbPlatform.h>
#include <HalvoInterface/platform/Platform.h>
#include <HalvoInterface/platform/SimPlatform.h>

int HalvoPublicHeadersCompileAsCxx11() {
    HalvoInterface::platform::SimPlatform sim;
    HalvoInterface::HalvoDevice device(sim);
    std::uint8_t status = 0;
    return device.ConnectDevice(0, &status) ? 0 : 1;
}
