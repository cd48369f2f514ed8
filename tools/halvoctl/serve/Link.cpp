#include "Link.h"

#include "Calls.h"
#include "Messages.h"
#include "Records.h"

#include <HalvoInterface/platform/DeviceList.h>

namespace halvoctl {
namespace serve {

using HalvoInterface::platform::DeviceListing;
using HalvoInterface::platform::ListDevices;

Json Link::Refused() {
    return FailedRecord(
        ErrorRecord(HalvoInterface::FailureKindName(HalvoInterface::FailureKind::NotConnected),
                    "not connected: the device is restarting or away, and the dashboard connects "
                    "again once it is back"));
}

const char* CommandKindWords(CommandKind kind) {
    switch (kind) {
        case CommandKind::Reading: return "a reading";
        case CommandKind::Power: return "a power command";
        case CommandKind::Restart: return "a restart";
        case CommandKind::Protect: return "a protection command";
        case CommandKind::Set: return "a set command";
        case CommandKind::Value: return "a value read";
    }
    return "a command";
}

std::optional<Json> Link::Restart() {
    KindPass taken(*this, CommandKind::Restart);
    if (!taken) return std::nullopt;
    ChangePass pass(gate);
    if (!pass || !connected) return Refused();
    const Json record = RestartCall(session.Device());
    if (record.at("ok").get<bool>()) {
        session.Lost();
        connected = false;
        ++generation;
        std::lock_guard<std::mutex> guard(facts);
        restartedAt = std::chrono::steady_clock::now();
        restarting = true;
    }
    return record;
}

bool Link::Connect() {
    ChangePass pass(gate);
    if (!pass) return false;
    if (connected) return true;
    const bool ok = session.Connect();
    std::lock_guard<std::mutex> guard(facts);
    if (!ok) {
        failure = session.Failure();
        return false;
    }
    const Attempt& attempt = session.LastAttempt();
    info = WithOk(InfoRecord(session.Device(), attempt));  // the object of --json info
    statusWords = halvoctl::StatusWords(attempt.status, attempt.connected);
    path.clear();
    for (const DeviceListing& listing : ListDevices(platform))
        if (listing.index == attempt.index) path = listing.path;
    restarting = false;
    connected = true;
    ++generation;
    return true;
}

bool Link::Present() {
    std::string held;
    {
        std::lock_guard<std::mutex> guard(facts);
        held = path;
    }
    for (const DeviceListing& listing : ListDevices(platform))
        if (listing.path == held) return true;
    return false;
}

void Link::Drop() {
    ChangePass pass(gate);
    if (!pass || !connected) return;
    // What cannot be released now stays with the object, which tries again when it connects.
    if (!session.Disconnect()) session.Lost();
    connected = false;
    ++generation;
}

std::chrono::steady_clock::time_point Link::RestartedAt() const {
    std::lock_guard<std::mutex> guard(facts);
    return restartedAt;
}

Json Link::Info() const {
    std::lock_guard<std::mutex> guard(facts);
    return info;
}

std::string Link::Failure() const {
    std::lock_guard<std::mutex> guard(facts);
    return failure.empty() ? "waiting for the device to come back" : failure;
}

std::string Link::StatusWords() const {
    std::lock_guard<std::mutex> guard(facts);
    return statusWords;
}

}  // namespace serve
}  // namespace halvoctl
