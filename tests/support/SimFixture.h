/*
 * Helpers for tests that drive a HalvoDevice against a simulated platform. SimBench ties the two
 * together, Reply and Reconfigure change how the simulated device behaves, and the remaining
 * functions build or check packets and identity texts.
 */
#ifndef HALVO_TESTS_SIMFIXTURE_H
#define HALVO_TESTS_SIMFIXTURE_H

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace halvo_test {

using HalvoInterface::HalvoDevice;
using HalvoInterface::platform::SimDevice;
using HalvoInterface::platform::SimDeviceConfig;
using HalvoInterface::platform::SimPlatform;

// "21 93 01" -> {0x21, 0x93, 0x01}
inline std::vector<std::uint8_t> Bytes(const std::string& hex) {
    // An empty text gives no bytes. A token that is not hex makes stoul throw, and one above ff
    // keeps only its low eight bits.
    std::vector<std::uint8_t> out;
    std::istringstream in(hex);
    std::string token;
    while (in >> token) out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

// The first `n` bytes of a recorded packet.
inline std::vector<std::uint8_t> Head(const std::array<std::uint8_t, 64>& packet, std::size_t n) {
    // `n` is not checked and must not exceed 64.
    return std::vector<std::uint8_t>(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(n));
}

inline bool RestIsZero(const std::array<std::uint8_t, 64>& packet, std::size_t from) {
    // `from` itself is included: 3 checks bytes 3 to 63, and 64 or more checks nothing and gives
    // true.
    for (std::size_t i = from; i < packet.size(); ++i)
        if (packet[i] != 0) return false;
    return true;
}

inline void Reply(SimDevice& device, std::uint8_t code, const std::string& hex) {
    // Edits a copy and sets it back whole, so the other settings and replies stay as they were.
    SimDeviceConfig config = device.Config();
    config.replies[code] = Bytes(hex);
    device.SetConfig(config);
}

// `change` must take the config by reference, or its edits are lost with its own copy.
template <typename Change>
void Reconfigure(SimDevice& device, Change change) {
    SimDeviceConfig config = device.Config();
    change(config);
    device.SetConfig(config);
}

// A simulated platform with one device, a device object on it, and a short time-out so that
// silence costs little.
struct SimBench {
    explicit SimBench(const SimDeviceConfig& config = SimDeviceConfig()) : sim(config), device(sim) {
        sim.SetTimeout(std::chrono::milliseconds(50));
        sim.Device(0).RecordCommands(256);
    }

    bool Connect(std::uint8_t* status = nullptr) {
        // Somewhere for the status to go when the caller does not want it.
        std::uint8_t ignored = 0xFF;
        return device.ConnectDevice(0, status ? status : &ignored);
    }

    SimDevice& dev() { return sim.Device(0); }

    // At least one command must have been recorded, since back() on an empty container is
    // undefined.
    std::array<std::uint8_t, 64> LastCommand() { return dev().RecordedCommands().back(); }

    // Declared before `device`, which is built on it and must be destroyed first.
    SimPlatform sim;
    HalvoDevice device;
};

inline std::vector<std::string> IdentityTexts(const HalvoDevice& d) {
    return {d.GetDeviceName(),    d.GetDeviceForm(), d.GetDeviceType(),
            d.GetDeviceConnect(), d.GetDeviceLine(), d.GetDeviceVersion()};
}

inline bool IdentityCleared(const HalvoDevice& d) {
    // The count of six must match the list in IdentityTexts; otherwise the vectors differ in
    // length and never compare equal.
    return IdentityTexts(d) == std::vector<std::string>(6, "No") && d.GetDeviceID() == "0" &&
           d.GetDeviceBooting() == "0" && d.GetDeviceTime() == "0h 0min";
}

}  // namespace halvo_test

#endif
