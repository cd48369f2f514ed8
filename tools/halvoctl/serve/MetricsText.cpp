#include "MetricsText.h"

#include <limits>
#include <map>

namespace halvoctl {
namespace serve {
namespace {

using Type = Exposition::Type;

Labels DeviceLabels(const DeviceFigures& device) {
    return {{"id", device.id}, {"index", device.index}, {"line", device.line}, {"name", device.name}};
}

Labels With(Labels labels, const std::string& name, const std::string& value) {
    labels.emplace_back(name, value);
    return labels;
}

// One family, one sample per device from `value`; devices for which `has` is false are left out.
template <typename Has, typename Value>
void PerDevice(Exposition& out, const std::vector<DeviceFigures>& devices, const std::string& name, Type type,
               const std::string& help, Has has, Value value) {
    out.Family(name, type, help);
    for (const DeviceFigures& device : devices)
        if (has(device.snapshot)) out.Sample(name, DeviceLabels(device), value(device.snapshot));
}

void Histogram(Exposition& out, const std::vector<DeviceFigures>& devices) {
    const std::string name = "halvo_device_exchange_seconds";
    out.Family(name, Type::Histogram, "time of one command's exchange with the device (a reading's two share it)");
    for (const DeviceFigures& device : devices) {
        const Labels labels = DeviceLabels(device);
        const MetricsSnapshot& s = device.snapshot;
        for (std::size_t i = 0; i < kExchangeBuckets.size(); ++i)
            out.Sample(name + "_bucket", With(labels, "le", FormatSampleValue(kExchangeBuckets[i])),
                       static_cast<double>(s.buckets[i]));
        out.Sample(name + "_bucket", With(labels, "le", "+Inf"), static_cast<double>(s.exchanges));
        out.Sample(name + "_sum", labels, s.exchangeSeconds);
        out.Sample(name + "_count", labels, static_cast<double>(s.exchanges));
    }
}

}  // namespace

std::string RenderMetrics(const std::vector<DeviceFigures>& devices, const ServerFacts& server) {
    Exposition out;
    out.Family("halvo_up", Type::Gauge, "1 while the dashboard serves");
    out.Sample("halvo_up", {}, 1);
    out.Family("halvo_build_info", Type::Gauge, "the tool's and the library's versions, as labels");
    out.Sample("halvo_build_info", {{"version", server.version}, {"interface", server.interface}}, 1);
    out.Family("halvo_devices", Type::Gauge, "devices the dashboard shows");
    out.Sample("halvo_devices", {}, static_cast<double>(devices.size()));

    const auto always = [](const MetricsSnapshot&) { return true; };
    const auto read = [](const MetricsSnapshot& s) { return s.haveReading; };
    PerDevice(out, devices, "halvo_device_connected", Type::Gauge, "1 while the device is connected", always,
              [](const MetricsSnapshot& s) { return s.connected ? 1.0 : 0.0; });
    out.Family("halvo_device_temperature", Type::Gauge,
               "the three temperatures of the last good reading, as the device reports them (0 to 65535)");
    for (const DeviceFigures& device : devices) {
        if (!device.snapshot.haveReading) continue;
        const Reading& r = device.snapshot.last;
        const std::int32_t values[] = {r.t1, r.t2, r.t3};
        for (int i = 0; i < 3; ++i)
            out.Sample("halvo_device_temperature", With(DeviceLabels(device), "sensor", std::to_string(i + 1)),
                       values[i]);
    }
    PerDevice(out, devices, "halvo_device_input", Type::Gauge, "the external input of the last good reading (0/1)",
              read, [](const MetricsSnapshot& s) { return s.last.input ? 1.0 : 0.0; });
    PerDevice(out, devices, "halvo_device_last_reading_age_seconds", Type::Gauge,
              "seconds since the last good reading (+Inf: none yet)", always, [](const MetricsSnapshot& s) {
                  return s.haveReading ? s.lastReadingAge : std::numeric_limits<double>::infinity();
              });
    PerDevice(out, devices, "halvo_device_commands_total", Type::Counter,
              "commands sent to the device (readings and the page's)", always,
              [](const MetricsSnapshot& s) { return static_cast<double>(s.commands); });
    out.Family("halvo_device_failures_total", Type::Counter, "commands that failed, by reason (FailureKindName)");
    for (const DeviceFigures& device : devices) {
        // Every reason is there from the start, at 0, so that a rate or an alert has a series to read.
        std::map<std::string, std::uint64_t> failures = device.snapshot.failures;
        for (int kind = 1; kind <= static_cast<int>(HalvoInterface::FailureKind::WrongReply); ++kind)
            failures.emplace(HalvoInterface::FailureKindName(static_cast<HalvoInterface::FailureKind>(kind)), 0);
        for (const auto& failure : failures)
            out.Sample("halvo_device_failures_total", With(DeviceLabels(device), "reason", failure.first),
                       static_cast<double>(failure.second));
    }
    Histogram(out, devices);
    return out.Text();
}

}  // namespace serve
}  // namespace halvoctl
