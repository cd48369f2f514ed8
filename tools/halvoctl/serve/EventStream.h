#ifndef HALVOCTL_SERVE_EVENTSTREAM_H
#define HALVOCTL_SERVE_EVENTSTREAM_H

#include "Hub.h"

#include <httplib.h>

#include <string>

// GET /api/stream: server-sent events, one live view each. First "history" (the readings so
// far, as GET /api/readings), "status" and "known" (Hub::Known), then "reading" for each new
// reading, "status" when the device's state changes and "known" when what is known of it
// does; a comment line now and then shows a view that went away.
namespace halvoctl {
namespace serve {

// "event: NAME\ndata: JSON\n\n"
std::string Event(const std::string& name, const Json& data);

// The events of one update, in order; empty when nothing came.
std::string Events(const Update& update);

// Serves the stream, or 503 when as many views are open as the hub takes.
void ServeStream(Hub& hub, httplib::Response& response);

}  // namespace serve
}  // namespace halvoctl

#endif
