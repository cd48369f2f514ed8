#ifndef HALVOCTL_RECORDS_H
#define HALVOCTL_RECORDS_H

#include "Messages.h"
#include "Output.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/DeviceList.h>

#include <nlohmann/json.hpp>

// The objects of the JSON output, and the human form of the identity. Scripts rely on these
// keys; the same objects serve every front end of the tool.
namespace halvoctl {

// {"index", "status", "connected", "line", "name", "form", "type", "version", "summary",
//  "id", "starts", "time"}: the getters' texts as strings.
Json InfoRecord(const HalvoInterface::HalvoDevice& device, const Attempt& attempt);
Fields InfoFields(const HalvoInterface::HalvoDevice& device, const Attempt& attempt);

// {"index", "hardware_id", "path", "status", "id", "line", "name"}; the last three null
// unless `device` is connected.
Json ListRecord(const HalvoInterface::platform::DeviceListing& listing, const Attempt& attempt,
                          const HalvoInterface::HalvoDevice* device);

// {"ok"} and, when ok, the data.
Json OkRecord(bool ok, const Json& data = Json::object());

}  // namespace halvoctl

#endif
