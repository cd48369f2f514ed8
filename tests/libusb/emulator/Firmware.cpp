#include "Firmware.h"

namespace halvo_emu {
namespace {

void PutLE16(std::vector<std::uint8_t>& p, std::size_t at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLE32(std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void Firmware::SetSilent(std::uint8_t command, bool on) {
    if (on)
        silent.insert(command);
    else
        silent.erase(command);
}

Firmware::Answer Firmware::Handle(const std::vector<std::uint8_t>& command) {
    std::vector<std::uint8_t> cmd(command);
    cmd.resize(64, 0);
    const std::uint8_t op = cmd[0];
    if (silent.count(op)) return {false, {}, false};
    const auto script = scripted.find(op);
    if (script != scripted.end()) return {true, script->second, false};

    std::vector<std::uint8_t> reply(64, 0);
    reply[0] = static_cast<std::uint8_t>(op + 1);
    bool restart = false;
    switch (op) {
        case 0x20:
            reply[1] = identity.line;
            reply[2] = identity.major;
            reply[3] = identity.minor;
            reply[4] = identity.name;
            reply[5] = identity.form;
            reply[6] = identity.type;
            break;
        case 0x24:
            PutLE32(reply, 1, identity.id);
            PutLE32(reply, 5, identity.starts);
            PutLE32(reply, 9, identity.time);
            break;
        case 0xD0:  // the value travels most significant byte first
            if (cmd[6] == 1) {
                value = static_cast<std::int32_t>((std::uint32_t{cmd[1]} << 24) | (std::uint32_t{cmd[2]} << 16) |
                                                  (std::uint32_t{cmd[3]} << 8) | cmd[4]);
                valueSet = true;
            }
            reply[5] = protect;
            break;
        case 0xD2:
            PutLE32(reply, 1, static_cast<std::uint32_t>(value));
            reply[5] = protect;
            reply[6] = valueSet ? 1 : 0;
            break;
        case 0xD4:
            protect = cmd[1];
            break;
        case 0xD6:
            PutLE16(reply, 1, identity.temperatures[0]);
            PutLE16(reply, 3, identity.temperatures[1]);
            PutLE16(reply, 5, identity.temperatures[2]);
            reply[7] = identity.input ? 1 : 0;
            break;
        case 0xD8:
            restart = cmd[1] == 2;
            break;
        default:
            return {false, {}, false};
    }
    return {true, reply, restart};
}

}  // namespace halvo_emu
