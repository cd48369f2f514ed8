#include "Records.h"

namespace halvoctl {

Json InfoRecord(const HalvoInterface::HalvoDevice& device, const Attempt& attempt) {
    return {{"index", attempt.index},
            {"status", attempt.status},
            {"connected", attempt.connected},
            {"line", device.GetDeviceLine()},
            {"name", device.GetDeviceName()},
            {"form", device.GetDeviceForm()},
            {"type", device.GetDeviceType()},
            {"version", device.GetDeviceVersion()},
            {"summary", device.GetDeviceConnect()},
            {"id", device.GetDeviceID()},
            {"starts", device.GetDeviceBooting()},
            {"time", device.GetDeviceTime()}};
}

Fields InfoFields(const HalvoInterface::HalvoDevice& device, const Attempt& attempt) {
    return {{"line", device.GetDeviceLine()},
            {"name", device.GetDeviceName()},
            {"form", device.GetDeviceForm()},
            {"type", device.GetDeviceType()},
            {"version", device.GetDeviceVersion()},
            {"summary", device.GetDeviceConnect()},
            {"id", device.GetDeviceID()},
            {"starts", device.GetDeviceBooting()},
            {"time", device.GetDeviceTime()},
            {"index", std::to_string(attempt.index)},
            {"status", std::to_string(attempt.status) + ", " + StatusWords(attempt.status, attempt.connected)}};
}

Json ListRecord(const HalvoInterface::platform::DeviceListing& listing, const Attempt& attempt,
                          const HalvoInterface::HalvoDevice* device) {
    Json record = {{"index", listing.index},   {"hardware_id", listing.hardwareId},
                             {"path", listing.path},     {"status", attempt.status},
                             {"id", nullptr},            {"line", nullptr},
                             {"name", nullptr}};
    if (device && attempt.connected) {
        record["id"] = device->GetDeviceID();
        record["line"] = device->GetDeviceLine();
        record["name"] = device->GetDeviceName();
    }
    return record;
}

Json OkRecord(bool ok, const Json& data) {
    Json record = {{"ok", ok}};
    if (ok) record.update(data);
    return record;
}

}  // namespace halvoctl
