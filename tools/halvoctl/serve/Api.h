#ifndef HALVOCTL_SERVE_API_H
#define HALVOCTL_SERVE_API_H

#include "Hub.h"
#include "Link.h"
#include "RequestChecks.h"

#include <httplib.h>

// The dashboard's addresses: the page, and the JSON API with the same objects as --json.
//   GET  /                  the page
//   GET  /api/info          the info object of the connection
//   GET  /api/state         {"state", "message"[, "error"]}: answering, silent or disconnected
//   GET  /api/readings      {"interval_ms", "readings": [monitor --format jsonl objects]}
//   GET  /api/value         as get: {"ok", "value", "set", "protect"}
//   GET  /api/stream        server-sent events (EventStream.h)
//   POST /api/on, /api/off, /api/restart            {"ok"}
//   POST /api/protect {"on": true}                  {"ok"}
//   POST /api/set {"value": -2, "write": true}      {"ok", "protect"}
// A command that failed answers {"ok": false, "error": {"kind", ..., "message"}} (Records.h,
// ErrorRecord), as --json prints it. Every request must pass the checks (RequestChecks.h); a
// POST also needs the token. A bad body is a 400 with {"error": "one line"} and reaches nothing.
namespace halvoctl {
namespace serve {

void AddRoutes(httplib::Server& server, Link& link, Hub& hub, const RequestChecks& checks);

// Headers of every answer: nothing is cached, framed, sniffed or loaded from elsewhere.
httplib::Headers SafetyHeaders();

}  // namespace serve
}  // namespace halvoctl

#endif
