// A C++ host of the DLL's own compiler (mingw-w64 g++), built from the unpacked package: the
// class HalvoInterface::HalvoDevice across the DLL's boundary, on simulated devices, then on
// the native platform (the real SetupAPI) with no device. Each check prints where it failed;
// the last line counts them.
#include <HalvoInterface/Failure.h>
#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/Platform.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using HalvoInterface::FailureKind;
using HalvoInterface::HalvoDevice;
using HalvoInterface::platform::SimDeviceConfig;
using HalvoInterface::platform::SimPlatform;

int checks = 0;
int failures = 0;

void Check(bool ok, const char* what, int line) {
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("MingwHost.cpp:%d: failed: %s\n", line, what);
    }
}

#define CHECK(condition) Check((condition), #condition, __LINE__)

void TestIdentityAndCommands() {
    SimPlatform sim{SimDeviceConfig()};
    HalvoDevice device(sim);
    std::uint8_t status = 99;
    CHECK(device.ConnectDevice(0, &status));
    CHECK(status == 0);
    CHECK(device.GetInterfaceVersion() == "1.03");
    CHECK(device.GetDeviceConnect() == "PROFI Inductance FULL HP 1.03");
    CHECK(device.GetDeviceLine() == "PROFI");
    CHECK(device.GetDeviceName() == "Inductance");
    CHECK(device.GetDeviceForm() == "FULL");
    CHECK(device.GetDeviceType() == "HP");
    CHECK(device.GetDeviceVersion() == "1.03");
    CHECK(device.GetDeviceID() == "305419896");
    CHECK(device.GetDeviceBooting() == "5");
    CHECK(device.GetDeviceTime() == "2h 46min");

    std::uint8_t protect = 99;
    std::int32_t value = 0, t1 = -1, t2 = -1, t3 = -1;
    bool set = false, input = false;
    CHECK(device.DeviceOFF());
    CHECK(device.DeviceON());
    CHECK(device.EnableProtect());
    CHECK(device.DisableProtect());
    CHECK(device.SetMainValue(-123456, true, &protect));
    CHECK(device.GetWriteValue(&value, &set, &protect));
    CHECK(value == -123456 && set);
    CHECK(device.GetTemperature(&t1, &t2, &t3));
    CHECK(t1 == 10000 && t2 == 65535 && t3 == 0);
    CHECK(device.GetExternalInput(&input));
    CHECK(device.LastFailure().kind == FailureKind::None);
    // An accepted restart disconnects by itself.
    CHECK(device.DeviceRestart());
    CHECK(!device.GetTemperature(&t1, &t2, &t3));
    CHECK(device.LastFailure().kind == FailureKind::NotConnected);
    CHECK(device.GetDeviceName() == "No");
}

// The library's texts and containers are made and freed on both sides of the boundary.
void TestSilentDevice() {
    SimDeviceConfig config;
    config.silent = {0xD6};
    SimPlatform sim{config};
    sim.SetTimeout(std::chrono::milliseconds(30));
    HalvoDevice device(sim);
    std::uint8_t status = 99;
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    CHECK(device.ConnectDevice(0, &status));
    CHECK(!device.GetTemperature(&t1, &t2, &t3));
    const HalvoInterface::Failure failure = device.LastFailure();
    CHECK(failure.kind == FailureKind::Timeout && failure.detail == 30);
    CHECK(std::string(HalvoInterface::FailureKindName(failure.kind)) == "timeout");
    CHECK(HalvoInterface::DescribeFailure(failure).rfind("no reply within 30 ms", 0) == 0);
    CHECK(device.DeviceON());
}

void TestNativeWithoutDevice() {
    std::unique_ptr<HalvoInterface::platform::Platform> native =
        HalvoInterface::platform::CreateNativePlatform();
    HalvoDevice device(*native);
    std::uint8_t status = 99;
    CHECK(!device.ConnectDevice(0, &status));
    CHECK(status == 2);
    CHECK(device.GetDeviceName() == "No");
}

}  // namespace

int main() {
    TestIdentityAndCommands();
    TestSilentDevice();
    TestNativeWithoutDevice();
    std::printf("%d checks, %d failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
