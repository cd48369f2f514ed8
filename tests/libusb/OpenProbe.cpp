// Connects once to the first device on the libusb backend and prints what happened; the
// permission test runs it as another user.
#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/LibusbPlatform.h>

#include <cstdio>

int main() {
    HalvoInterface::platform::LibusbPlatform platform(std::chrono::milliseconds(200));
    HalvoInterface::HalvoDevice device(platform);
    std::uint8_t status = 0xEE;
    const bool connected = device.ConnectDevice(0, &status);
    std::printf("connected %d status %u %s\n", connected ? 1 : 0, static_cast<unsigned>(status),
                platform.LastOpenError().c_str());
    return 0;
}
