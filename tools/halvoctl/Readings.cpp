#include "Readings.h"

#include "OsSupport.h"

#include <chrono>

namespace halvoctl {

Reading Read(HalvoInterface::HalvoDevice& device, bool untilFailure) {
    Reading reading = MissedReading();
    const bool temperatures = device.GetTemperature(&reading.t1, &reading.t2, &reading.t3);
    const bool input = (temperatures || !untilFailure) && device.GetExternalInput(&reading.input);
    reading.ok = temperatures && input;
    return reading;
}

Reading MissedReading() {
    Reading reading;
    reading.time = UtcTimestamp(std::chrono::system_clock::now());
    return reading;
}

Json ReadingRecord(const Reading& r) {
    Json record = {{"time", r.time}, {"ok", r.ok}};
    if (r.ok) record.update(Json{{"t1", r.t1}, {"t2", r.t2}, {"t3", r.t3}, {"input", r.input}});
    return record;
}

}  // namespace halvoctl
