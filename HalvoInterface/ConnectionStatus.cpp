/*
 * Maps the status byte of a connection attempt to a fixed English phrase; the phrases are string
 * literals, so a caller may keep the pointer and must not free it.
 */
#include <HalvoInterface/ConnectionStatus.h>

namespace HalvoInterface {

const char* ConnectionStatusMeaning(std::uint8_t status, bool connected) {
    switch (status) {
        // The connected flag decides here, because the same status covers a working connection and
        // one whose interface did not start.
        case 0:
            return connected ? "connected" : "opened, but its interface did not start";
        case 1: return "no more items at that index";
        case 2: return "no device at that index";
        case 3: return "no memory for the hardware ID";
        case 4: return "no memory for the device path";
        case 5: return "opened, but the device did not identify itself (device information)";
        case 6: return "opened, but the device did not identify itself (device parameters)";
        case 7: return "connected: a second open was refused, the connection held answers";
        case 8: return "not our device, or it could not be opened";
        case 9: return "a second open was refused, and the connection held did not answer";
        default: return "unknown status";
    }
}

}  // namespace HalvoInterface
