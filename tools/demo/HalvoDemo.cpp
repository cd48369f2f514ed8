// Connects to a simulated device and runs every command once, printing each result: the
// shortest way to see the library work without hardware.
#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <cstdio>

using HalvoInterface::HalvoDevice;

namespace {

const char* Result(bool ok) { return ok ? "ok" : "FAILED"; }

}  // namespace

// Exits with 1 when the connection or any reported command fails, otherwise 0, so a script can use
// it as a quick check.
int main() {
    // Declared before `device`, which is built on it, so that it is destroyed after it.
    HalvoInterface::platform::SimPlatform sim{HalvoInterface::platform::SimDeviceConfig()};
    HalvoDevice device(sim);

    // Initialised because it is printed even when connecting fails.
    std::uint8_t status = 0;
    const bool connected = device.ConnectDevice(0, &status);
    std::printf("%-18s %s (status %u)\n", "ConnectDevice", Result(connected), status);
    if (!connected) return 1;

    // These strings are only shown and don't affect the exit code. Each temporary string lives
    // until its printf call is finished, so c_str() stays valid.
    std::printf("%-18s %s\n", "interface", device.GetInterfaceVersion().c_str());
    std::printf("%-18s %s\n", "summary", device.GetDeviceConnect().c_str());
    std::printf("%-18s %s\n", "line", device.GetDeviceLine().c_str());
    std::printf("%-18s %s\n", "name", device.GetDeviceName().c_str());
    std::printf("%-18s %s\n", "form", device.GetDeviceForm().c_str());
    std::printf("%-18s %s\n", "type", device.GetDeviceType().c_str());
    std::printf("%-18s %s\n", "version", device.GetDeviceVersion().c_str());
    std::printf("%-18s %s\n", "id", device.GetDeviceID().c_str());
    std::printf("%-18s %s\n", "starts", device.GetDeviceBooting().c_str());
    std::printf("%-18s %s\n", "time", device.GetDeviceTime().c_str());

    bool ok = true;
    // The command has already run when its result arrives here as an argument. One failure
    // therefore keeps `ok` false to the end, but the later commands still run and are printed.
    auto report = [&ok](const char* what, bool result) {
        ok = ok && result;
        std::printf("%-18s %s\n", what, Result(result));
    };
    report("DeviceOFF", device.DeviceOFF());
    report("DeviceON", device.DeviceON());
    report("EnableProtect", device.EnableProtect());
    report("DisableProtect", device.DisableProtect());

    std::uint8_t protect = 0;
    const bool set = device.SetMainValue(-2, true, &protect);
    report("SetMainValue(-2)", set);
    // Details are printed only after a success; otherwise the line would show just the initial
    // value.
    if (set) std::printf("%-18s %u\n", "  protection", protect);

    std::int32_t value = 0;
    bool stored = false;
    // Reuses `protect`, so from here on it holds what this call reports rather than what
    // SetMainValue did.
    const bool read = device.GetWriteValue(&value, &stored, &protect);
    report("GetWriteValue", read);
    if (read)
        std::printf("%-18s %d (set %s, protection %u)\n", "  value", value, stored ? "yes" : "no", protect);

    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    const bool temps = device.GetTemperature(&t1, &t2, &t3);
    report("GetTemperature", temps);
    if (temps) std::printf("%-18s %d %d %d\n", "  temperatures", t1, t2, t3);

    bool input = false;
    const bool in = device.GetExternalInput(&input);
    report("GetExternalInput", in);
    if (in) std::printf("%-18s %s\n", "  input", input ? "on" : "off");

    // An accepted restart ends with a disconnect: the device goes away and comes back.
    report("DeviceRestart", device.DeviceRestart());
    // Asked after the restart to show what the object answers once it is disconnected. It is not
    // passed to `report`, so it can't change the exit code.
    std::printf("%-18s %s\n", "  name afterwards", device.GetDeviceName().c_str());
    return ok ? 0 : 1;
}
