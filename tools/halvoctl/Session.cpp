#include "Session.h"

#include "Records.h"

#include <HalvoInterface/platform/DeviceList.h>

#include <vector>

namespace halvoctl {

bool Session::Connect() {
    // A held connection is asked again where it is; only a new one is searched for by ID.
    if (selection.byId && !connected) return ConnectById();
    return ConnectByIndex(connected ? attempt.index : selection.index);
}

bool Session::ConnectByIndex(std::int32_t index) {
    if (!device) device = std::make_unique<HalvoInterface::HalvoDevice>(platform);
    attempt = ConnectAt(*device, platform, index);
    connected = attempt.connected;
    if (!connected) {
        failure = ConnectFailure(attempt);
        failureRecord = InfoRecord(*device, attempt);
        device->DisconnectDevice();  // what the failed attempt opened, so that the next one starts afresh
    }
    return connected;
}

// Every present device is connected in turn, each by its own object, so that the one that
// matches stays connected (no second connect) while the others are asked.
bool Session::ConnectById() {
    const std::string wanted = std::to_string(selection.id);
    Json devices = Json::array();
    Json matches = Json::array();
    std::string present;   // "index 0 id 7, index 1 status 8"
    std::string matching;  // "1, 2"
    std::vector<Probe> found;
    for (const auto& listing : HalvoInterface::platform::ListDevices(platform)) {
        Probe probe = ProbeAt(platform, listing.index);
        devices.push_back(ListRecord(listing, probe.attempt, probe.device.get()));
        const std::string index = std::to_string(listing.index);
        present += (present.empty() ? "index " : ", index ") + index +
                   (probe.device ? " id " + probe.device->GetDeviceID()
                                 : " status " + std::to_string(probe.attempt.status));
        if (probe.device && probe.device->GetDeviceID() == wanted) {
            matches.push_back(listing.index);
            matching += (matching.empty() ? "" : ", ") + index;
            found.push_back(std::move(probe));
        }
    }
    if (found.size() == 1) {
        device = std::move(found.front().device);
        attempt = found.front().attempt;
        connected = true;
        return true;
    }
    for (Probe& probe : found) probe.device->DisconnectDevice();
    connected = false;
    failure = found.empty()
                  ? "no device has id " + wanted + " (present: " + (present.empty() ? "none" : present) + ")"
                  : std::to_string(found.size()) + " devices have id " + wanted + ", at index " + matching +
                        ": select one with --device";
    failureRecord = {{"id", wanted}, {"matches", matches}, {"devices", devices}};
    return false;
}

bool Session::Disconnect() {
    if (!device) return false;
    const bool released = device->DisconnectDevice();
    if (released) connected = false;
    return released;
}

}  // namespace halvoctl
