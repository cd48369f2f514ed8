#ifndef HALVOINTERFACE_PLATFORM_SIMPROFILE_H
#define HALVOINTERFACE_PLATFORM_SIMPROFILE_H

#include <HalvoInterface/Export.h>
#include <HalvoInterface/platform/SimPlatform.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Simulated devices described as JSON text (a "profile"), and traces written by
// TracingPlatform read back for a simulated device to replay. Both take text: the library
// reads no files, so the host reads them. Neither throws; a bad text gives ok false and one
// line of error that names the key or line at fault. The format is in docs/profiles.md
// ("Simulated-device profiles").
namespace HalvoInterface {
namespace platform {

struct SimProfileDevice {
    SimDeviceConfig config;
    // The device's "replay" key: a trace file named relative to the profile; empty when
    // none. config.replayActive is then already true: the host reads the file, parses it
    // with ParseSimTrace and puts its replies into config.replay.
    std::string replayPath;
};

struct SimProfileResult {
    bool ok;
    std::string error;  // when !ok, e.g. "devices[0].info.line: 256 is out of range (0 to 255)"
    std::vector<SimProfileDevice> devices;  // in the profile's order
};

// A profile without a "devices" key describes one healthy device; "devices": [] none.
HALVO_API SimProfileResult ParseSimProfile(const std::string& text);

struct SimTraceResult {
    bool ok;
    std::string error;  // when !ok, e.g. "line 3: a reply without a command before it"
    // Per command code, the replies recorded for it in order: "< timeout" and "< error"
    // as NoReply, "< fault" as Fault. Discarded stale input is not a reply and is skipped.
    std::map<std::uint8_t, std::vector<SimScriptedReply>> replies;
};

HALVO_API SimTraceResult ParseSimTrace(const std::string& text);

}  // namespace platform
}  // namespace HalvoInterface

#endif
