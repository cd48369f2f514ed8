// A C++ host on the simulated device: prints its identity and a reading.
#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <cstdio>

int main() {
    HalvoInterface::platform::SimPlatform sim{HalvoInterface::platform::SimDeviceConfig()};
    // The object runs on sim, so sim is declared first: locals are destroyed in reverse order, and
    // the platform outlives the device.
    HalvoInterface::HalvoDevice device(sim);
    std::uint8_t status = 0;
    if (!device.ConnectDevice(0, &status)) {
        std::printf("cannot connect: status %u\n", status);
        return 1;
    }
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    if (!device.GetTemperature(&t1, &t2, &t3)) return 1;
    // Any temporary string lives until the end of the full statement, so the c_str() pointers stay
    // valid throughout printf.
    std::printf("c++: %s, id %s, %d %d %d\n", device.GetDeviceConnect().c_str(), device.GetDeviceID().c_str(),
                t1, t2, t3);
    return device.DisconnectDevice() ? 0 : 1;
}
