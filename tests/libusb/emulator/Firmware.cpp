/*
 * Turns one command into a device's answer: silent commands are checked first, then scripted
 * replies, and only the rest reach the simulator's firmware and its state.
 */
#include "Firmware.h"

#include "protocol/Packet.h"

#include <algorithm>

namespace halvo_emu {

void Firmware::SetSilent(std::uint8_t command, bool on) {
    if (on)
        silent.insert(command);
    else
        silent.erase(command);
}

Firmware::Answer Firmware::Handle(const std::vector<std::uint8_t>& command) {
    HalvoInterface::protocol::Packet packet;
    // The copy stops at the packet's size, so a longer command is cut and a shorter one fills only
    // the front.
    std::copy_n(command.begin(), std::min(command.size(), packet.bytes.size()), packet.bytes.begin());
    const std::uint8_t op = packet[0];
    if (silent.count(op)) return {false, {}, false};
    const auto script = scripted.find(op);
    if (script != scripted.end()) return {true, script->second, false};

    HalvoInterface::protocol::Packet reply;
    const auto answer = HalvoInterface::platform::sim::Answer(identity, state, packet, reply);
    if (!answer.answered) return {false, {}, false};
    return {true, std::vector<std::uint8_t>(reply.bytes.begin(), reply.bytes.end()),
            answer.effect == HalvoInterface::platform::sim::Effect::Restart};
}

}  // namespace halvo_emu
