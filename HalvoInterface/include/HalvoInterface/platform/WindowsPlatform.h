#ifndef HALVOINTERFACE_PLATFORM_WINDOWSPLATFORM_H
#define HALVOINTERFACE_PLATFORM_WINDOWSPLATFORM_H

#include <HalvoInterface/Export.h>
#include <HalvoInterface/platform/Platform.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace HalvoInterface {
namespace platform {

// The Windows backend, built into the Windows library only: SetupAPI lists the devices that
// expose the device's interface GUID {A7814B47-27C1-11DD-BD0B-0800200C9A66}, kernel32 opens
// the device path, WinUSB carries the packets. HalvoDevice() uses one with the default
// time-out; construct one yourself to choose another.
//
// Access violations raised inside the transfer and release calls are caught and reported as
// Outcome::AccessViolation. With MSVC that is a structured-exception handler around each call;
// with mingw-w64 it is one vectored exception handler for the whole process, installed on
// first use, that acts only on threads inside such a call and passes every other exception on.
class HALVO_API WindowsPlatform : public Platform {
public:
    explicit WindowsPlatform(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    // How long one transfer may take (WinUSB's PIPE_TRANSFER_TIMEOUT on both pipes). It takes
    // effect on started interfaces at their next transfer. Anything below 1 ms counts as
    // 1 ms, because WinUSB takes 0 as "wait for ever".
    void SetTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds Timeout() const override;

    DeviceSet CreateDeviceSet() override;
    void DestroyDeviceSet(DeviceSet set) override;
    EnumerationResult EnumerateInterface(DeviceSet set, std::int32_t index) override;
    void SelectDeviceRecord(DeviceSet set, std::int32_t index) override;
    std::size_t HardwareIdSize(DeviceSet set) override;
    bool ReadHardwareId(DeviceSet set, void* buffer, std::size_t size) override;
    std::size_t InterfaceDetailSize(DeviceSet set) override;
    bool ReadInterfaceDetail(DeviceSet set, void* buffer, std::size_t size,
                             std::size_t* pathOffset) override;
    // A failed open hands back a null handle: whatever the system opened is closed here.
    OpenResult OpenPath(const char16_t* path) override;
    int StartInterface(DeviceHandle device, InterfaceHandle* iface) override;
    TransferResult WritePipe(InterfaceHandle iface, std::uint8_t pipe, const std::uint8_t* data,
                             std::size_t length) override;
    TransferResult ReadPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data,
                            std::size_t length, std::chrono::milliseconds timeout) override;
    // WinUsb_FlushPipe and WinUsb_ResetPipe.
    void FlushPipe(InterfaceHandle iface, std::uint8_t pipe) override;
    Outcome ClearHalt(InterfaceHandle iface, std::uint8_t pipe) override;
    Outcome CloseDevice(DeviceHandle device) override;
    Outcome FreeInterface(InterfaceHandle iface) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace platform
}  // namespace HalvoInterface

#endif
