#include "Commands.h"
#include "Records.h"

#include <chrono>
#include <thread>

namespace halvoctl {
namespace {

using HalvoInterface::HalvoDevice;

// The result of one device command: its object and human lines, or, when the device
// refused or did not answer, {"ok": false} and one line on standard error.
int Report(Context& context, const std::string& what, bool ok, const Json& data, const std::string& human) {
    if (ok) {
        context.output.Result(OkRecord(true, data), human);
        return kDone;
    }
    if (context.output.IsJson()) context.output.Object(OkRecord(false));
    context.output.Error(what + ": the device refused or did not answer");
    return kRefused;
}

int Info(Context& context) {
    HalvoDevice& device = context.session.Device();
    const Attempt& attempt = context.session.LastAttempt();
    context.output.Result(InfoRecord(device, attempt), InfoFields(device, attempt));
    return kDone;
}

int Disconnect(Context& context) {
    const bool held = context.session.Connected();
    if (context.session.Disconnect()) {
        context.output.Result(OkRecord(true), "disconnected");
        return kDone;
    }
    if (context.output.IsJson()) context.output.Object(OkRecord(false));
    context.output.Error(held ? "disconnect: the device could not be released; disconnect again to retry"
                              : "disconnect: nothing is connected");
    return kRefused;
}

// Until the restarted device is back and connects, or the wait is over.
bool WaitForReturn(Session& session, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (session.Connect()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

int Restart(Context& context, const Command& command) {
    Session& session = context.session;
    // An accepted restart ends with a disconnect: the device goes away.
    const bool ok = session.Device().DeviceRestart();
    if (ok) session.Lost();
    if (!ok || command.waitSeconds == 0) return Report(context, "restart", ok, Json::object(), "restarted");
    if (!WaitForReturn(session, command.waitSeconds))
        return ConnectionFailed(context, "restarted, but not back within " + std::to_string(command.waitSeconds) +
                                             " s: ");
    return Report(context, "restart", true, Json::object(), "restarted; back and connected");
}

}  // namespace

int RunDeviceCommand(Context& context, const Command& command) {
    Session& session = context.session;
    const std::string& name = command.name;
    if (name == "disconnect") return Disconnect(context);
    if (name == "connect") return session.Connect() ? Info(context) : ConnectionFailed(context);
    if (!session.Ensure()) return ConnectionFailed(context);

    HalvoDevice& device = session.Device();
    if (name == "info") return Info(context);
    if (name == "restart") return Restart(context, command);
    if (name == "on") return Report(context, name, device.DeviceON(), Json::object(), "device on");
    if (name == "off") return Report(context, name, device.DeviceOFF(), Json::object(), "device off");
    if (name == "protect") {
        const bool ok = command.protectOn ? device.EnableProtect() : device.DisableProtect();
        return Report(context, name, ok, Json::object(), command.protectOn ? "protection on" : "protection off");
    }
    if (name == "set") {
        std::uint8_t protect = 0;
        const bool ok = device.SetMainValue(command.value, command.write, &protect);
        return Report(context, name, ok, {{"protect", protect}}, Aligned({{"protect", std::to_string(protect)}}));
    }
    if (name == "get") {
        std::int32_t value = 0;
        bool set = false;
        std::uint8_t protect = 0;
        const bool ok = device.GetWriteValue(&value, &set, &protect);
        return Report(context, name, ok, {{"value", value}, {"set", set}, {"protect", protect}},
                      Aligned({{"value", std::to_string(value)},
                               {"set", set ? "yes" : "no"},
                               {"protect", std::to_string(protect)}}));
    }
    if (name == "temp") {
        std::int32_t t1 = 0, t2 = 0, t3 = 0;
        const bool ok = device.GetTemperature(&t1, &t2, &t3);
        return Report(context, name, ok, {{"t1", t1}, {"t2", t2}, {"t3", t3}},
                      Aligned({{"t1", std::to_string(t1)}, {"t2", std::to_string(t2)}, {"t3", std::to_string(t3)}}));
    }
    // input: the parser allows no other name
    bool input = false;
    const bool ok = device.GetExternalInput(&input);
    return Report(context, name, ok, {{"input", input}}, Aligned({{"input", input ? "on" : "off"}}));
}

}  // namespace halvoctl
