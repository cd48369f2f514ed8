#include "Platforms.h"

#include <HalvoInterface/platform/SimPlatform.h>
#include <HalvoInterface/platform/SimProfile.h>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>

namespace halvoctl {

using namespace HalvoInterface::platform;

namespace {

bool ReadFile(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

}  // namespace

bool Platforms::BuildSimulated(const Options& options, std::string& error) {
    auto sim = std::make_unique<SimPlatform>();
    sim->SetTimeout(std::chrono::milliseconds(options.timeoutMs));
    if (options.profile.empty()) {
        sim->AddDevice(SimDeviceConfig());
        base = std::move(sim);
        return true;
    }
    const std::filesystem::path profilePath(options.profile);
    std::string text;
    if (!ReadFile(profilePath, text)) {
        error = "cannot read the profile " + options.profile;
        return false;
    }
    SimProfileResult profile = ParseSimProfile(text);
    if (!profile.ok) {
        error = options.profile + ": " + profile.error;
        return false;
    }
    for (std::size_t i = 0; i < profile.devices.size(); ++i) {
        SimProfileDevice& device = profile.devices[i];
        if (!device.replayPath.empty()) {
            const std::string key = "devices[" + std::to_string(i) + "].replay";
            const std::filesystem::path tracePath = profilePath.parent_path() / device.replayPath;
            std::string trace;
            if (!ReadFile(tracePath, trace)) {
                error = options.profile + ": " + key + ": cannot read the trace " + tracePath.string();
                return false;
            }
            SimTraceResult replay = ParseSimTrace(trace);
            if (!replay.ok) {
                error = tracePath.string() + " (" + key + "): " + replay.error;
                return false;
            }
            device.config.replay = std::move(replay.replies);
        }
        sim->AddDevice(device.config);
    }
    base = std::move(sim);
    return true;
}

bool Platforms::Build(const Options& options, std::string& error) {
    const std::chrono::milliseconds timeout(options.timeoutMs);
    if (options.sim) {
        if (!BuildSimulated(options, error)) return false;
    } else {
        base = CreateNativePlatform(timeout);
    }
    Platform* below = base.get();
    if (options.trace) {
        std::ostream* out = &std::cerr;
        if (!options.traceFile.empty()) {
            traceFile.open(options.traceFile, std::ios::out | std::ios::trunc | std::ios::binary);
            if (!traceFile) {
                error = "cannot write the trace file " + options.traceFile;
                return false;
            }
            out = &traceFile;
        }
        tracer = std::make_unique<TracingPlatform>(*below, *out);
        below = tracer.get();
    }
    openErrors = std::make_unique<HalvoInterface::platform::OpenErrorRecorder>(*below);
    separable = !options.sim && !options.trace;
    this->timeout = timeout;
    return true;
}

std::function<std::unique_ptr<Platform>()> Platforms::Separate() const {
    if (!separable) return {};
    const std::chrono::milliseconds each = timeout;
    return [each] { return CreateNativePlatform(each); };
}

}  // namespace halvoctl
