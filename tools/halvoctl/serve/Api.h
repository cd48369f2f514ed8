#ifndef HALVOCTL_SERVE_API_H
#define HALVOCTL_SERVE_API_H

#include "Hub.h"
#include "Link.h"
#include "RequestChecks.h"

#include <httplib.h>

#include <cstddef>

// The dashboard's addresses: the page, and the JSON API with the same objects as --json.
//   GET  /                  the page
//   GET  /api/info          the info object of the connection
//   GET  /api/state         {"state", "message"[, "error"]}: answering, silent or disconnected
//   GET  /api/readings      {"interval_ms", "history_ms", "readings": [monitor --format jsonl objects]}
//   GET  /api/stream        server-sent events (EventStream.h)
//   GET  /api/value         as get: {"ok", "value", "set", "protect"}
//   POST /api/on, /api/off, /api/restart            {"ok"}
//   POST /api/protect {"on": true}                  {"ok"}
//   POST /api/set {"value": -2, "write": true}      {"ok", "protect"}
// A command that failed answers {"ok": false, "error": {"kind", ..., "message"}} (Records.h,
// ErrorRecord), as --json prints it; one whose kind already waits for the device, 503 at once.
// Every request must pass the checks of its head (Admission.h) before its body is read: the
// routes that talk to the device need the token (GET /api/value also takes the page's own
// same-origin fetch). A bad body is a 400 with {"error": "one line"} and reaches nothing.
namespace halvoctl {
namespace serve {

// `maxBody`: the longest body taken, as the server gathers it (Intake.h).
void AddRoutes(httplib::Server& server, Link& link, Hub& hub, const RequestChecks& checks,
               std::size_t maxBody);

// Headers of every answer: nothing is cached, framed, sniffed or loaded from elsewhere.
httplib::Headers SafetyHeaders();

}  // namespace serve
}  // namespace halvoctl

#endif
