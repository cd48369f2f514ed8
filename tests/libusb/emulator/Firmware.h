#ifndef HALVO_USB_EMULATOR_FIRMWARE_H
#define HALVO_USB_EMULATOR_FIRMWARE_H

#include "UsbEmulator.h"
#include "platform/sim/SimFirmware.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace halvo_emu {

// The device's side of the command protocol: one reply per 64-byte command, as a healthy
// device gives it, unless a test scripted another one.
class Firmware {
public:
    explicit Firmware(const Identity& identity) : identity(identity) {}

    struct Answer {
        bool replies;                     // false: the device stays silent
        std::vector<std::uint8_t> reply;  // delivered exactly, at most 64 bytes
        bool restart;                     // the device restarts once the reply has been read
    };
    Answer Handle(const std::vector<std::uint8_t>& command);

    void SetReply(std::uint8_t command, const std::vector<std::uint8_t>& reply) { scripted[command] = reply; }
    void SetSilent(std::uint8_t command, bool silent);

private:
    Identity identity;
    std::map<std::uint8_t, std::vector<std::uint8_t> > scripted;
    std::set<std::uint8_t> silent;
    HalvoInterface::platform::sim::FirmwareState state;
};

}  // namespace halvo_emu

#endif
