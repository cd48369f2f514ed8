#include "Calls.h"

#include "Records.h"

namespace halvoctl {

Json PowerCall(HalvoInterface::HalvoDevice& device, bool on) {
    return OkRecord(on ? device.DeviceON() : device.DeviceOFF());
}

Json ProtectCall(HalvoInterface::HalvoDevice& device, bool on) {
    return OkRecord(on ? device.EnableProtect() : device.DisableProtect());
}

Json SetCall(HalvoInterface::HalvoDevice& device, std::int32_t value, bool write) {
    std::uint8_t protect = 0;
    const bool ok = device.SetMainValue(value, write, &protect);
    return OkRecord(ok, {{"protect", protect}});
}

Json GetCall(HalvoInterface::HalvoDevice& device) {
    std::int32_t value = 0;
    bool set = false;
    std::uint8_t protect = 0;
    const bool ok = device.GetWriteValue(&value, &set, &protect);
    return OkRecord(ok, {{"value", value}, {"set", set}, {"protect", protect}});
}

Json TempCall(HalvoInterface::HalvoDevice& device) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    const bool ok = device.GetTemperature(&t1, &t2, &t3);
    return OkRecord(ok, {{"t1", t1}, {"t2", t2}, {"t3", t3}});
}

Json InputCall(HalvoInterface::HalvoDevice& device) {
    bool input = false;
    const bool ok = device.GetExternalInput(&input);
    return OkRecord(ok, {{"input", input}});
}

}  // namespace halvoctl
