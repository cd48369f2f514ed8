// The handles: made on the native platform or on simulated devices, and freed.
#include "c/Handle.h"
#include "c/Opening.h"

#include <HalvoInterface/platform/SimPlatform.h>
#include <HalvoInterface/platform/SimProfile.h>

using HalvoInterface::c::Opening;
using namespace HalvoInterface::platform;

namespace {

std::string DeviceKey(std::size_t index) { return "devices[" + std::to_string(index) + "]"; }

// The profile's devices, each given its replay from the host's trace texts.
halvo_device* OpenSimulated(Opening& opening, const char* profileText, const char* const* traceTexts,
                            std::size_t traceCount) {
    // A null array cancels any count, so the loops below never index through a null pointer.
    if (traceTexts == nullptr) traceCount = 0;
    // A std::string must not be built from a null pointer, so a null or empty profile is parsed as
    // an empty JSON object.
    const std::string text = profileText == nullptr || *profileText == '\0' ? "{}" : profileText;
    SimProfileResult profile = ParseSimProfile(text);
    if (!profile.ok) return opening.Refused(profile.error);
    // Null slots past the last device are tolerated, a text there is refused. With two devices and
    // four slots, a null slot 2 passes and a text in slot 3 gives "trace_texts[3]: the profile has
    // no devices[3]".
    for (std::size_t i = profile.devices.size(); i < traceCount; ++i)
        if (traceTexts[i] != nullptr)
            return opening.Refused("trace_texts[" + std::to_string(i) + "]: the profile has no " + DeviceKey(i));

    auto sim = std::make_unique<SimPlatform>();
    sim->SetTimeout(opening.Timeout());
    for (std::size_t i = 0; i < profile.devices.size(); ++i) {
        SimProfileDevice& device = profile.devices[i];
        const char* trace = i < traceCount ? traceTexts[i] : nullptr;
        const std::string key = DeviceKey(i) + ".replay";
        if (device.replayPath.empty()) {
            if (trace != nullptr)
                return opening.Refused("trace_texts[" + std::to_string(i) + "]: " + DeviceKey(i) + " names no replay");
        } else {
            // Text and replay name must come in pairs: a text without a name was refused above, a
            // name without a text is refused here. Any refusal in this loop also frees the
            // half-built platform, because sim still owns it.
            if (trace == nullptr) return opening.Refused(key + ": no trace text given for " + device.replayPath);
            SimTraceResult replay = ParseSimTrace(trace);
            if (!replay.ok) return opening.Refused(key + " (" + device.replayPath + "): " + replay.error);
            // The replies must be in the configuration before AddDevice receives it below.
            device.config.replay = std::move(replay.replies);
        }
        sim->AddDevice(device.config);
    }
    return opening.Opened(std::move(sim));
}

}  // namespace

uint32_t HALVO_CALL halvo_abi_version(void) { return HALVO_ABI_VERSION; }

halvo_device* HALVO_CALL halvo_open_native(uint32_t timeout_ms, char* error, size_t error_size) {
    Opening opening(timeout_ms, error, error_size);
    return opening.Run([&] { return opening.Opened(CreateNativePlatform(opening.Timeout())); });
}

halvo_device* HALVO_CALL halvo_open_sim(const char* profile_json_text, uint32_t timeout_ms, char* error,
                                        size_t error_size) {
    // Without trace texts, a profile in which a device names a replay is refused.
    return halvo_open_sim_replay(profile_json_text, nullptr, 0, timeout_ms, error, error_size);
}

halvo_device* HALVO_CALL halvo_open_sim_replay(const char* profile_json_text, const char* const* trace_texts,
                                               size_t trace_count, uint32_t timeout_ms, char* error,
                                               size_t error_size) {
    Opening opening(timeout_ms, error, error_size);
    return opening.Run([&] { return OpenSimulated(opening, profile_json_text, trace_texts, trace_count); });
}

// Null is allowed and does nothing. Any other handle may be closed once and not used afterwards.
void HALVO_CALL halvo_close(halvo_device* device) {
    // The device object's destructor releases what it holds and throws nothing.
    delete device;
}
