#ifndef HALVO_TESTS_KERNEL_CONTROLCLIENT_H
#define HALVO_TESTS_KERNEL_CONTROLCLIENT_H

// The guest's end of the control channel to halvo_usbredir_device (ControlChannel.h): vendor
// control transfers on the device's endpoint 0, through a libusb context and handle of its own.
// The library under test may hold the interface meanwhile: requests to the device need no claim.
//
// The device may go away under it (a vanish, a replug, a new interval): a request that finds
// its device gone looks for the device again (a new one: another address) and is sent to that.

#include "ControlChannel.h"

#include <chrono>
#include <cstdint>
#include <vector>

struct libusb_context;
struct libusb_device_handle;

namespace halvo_kernel {

class ControlClient {
public:
    ControlClient();
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Each returns false when the device refused the request or could not be found in time.
    // Configure returns once the device is there with the settings' interval (a new interval
    // re-announces it); Replug once the new device is enumerated.
    bool Configure(const halvo_redir::channel::Settings& settings);
    bool Script(const std::vector<HalvoInterface::platform::SimPlan>& plans);
    bool Replug();
    bool ReadCounters(halvo_redir::channel::Counters& out);

    // Waits until a device is there, another one than the device of the last open when it
    // went away. False after `limit`.
    bool WaitForDevice(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    // The transfer's result: its length, or libusb's error.
    int Send(std::uint8_t request, std::vector<std::uint8_t> data);
    bool Request(std::uint8_t request, const std::vector<std::uint8_t>& data);
    bool OpenNew();
    void Close();
    std::uint8_t OpenBInterval() const;
    // Waits until the device of the open handle is no longer listed, at most `limit`.
    void WaitGone(std::chrono::milliseconds limit);

    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
    std::uint8_t bus = 0, address = 0;  // of the device last opened
};

}  // namespace halvo_kernel

#endif
