#ifndef HALVOCTL_SERVE_EVENTSTREAM_H
#define HALVOCTL_SERVE_EVENTSTREAM_H

#include "Hub.h"

#include <httplib.h>

#include <cstddef>
#include <memory>
#include <mutex>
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

// The server's live views of all its devices together: each holds one of the server's
// threads, so there are no more of them than it keeps for views.
class ViewBudget {
public:
    explicit ViewBudget(std::size_t max) : max(max) {}
    bool Take();  // false when all are taken
    void Give();
    std::size_t Max() const { return max; }

private:
    std::mutex lock;
    std::size_t used = 0;
    const std::size_t max;
};

// Serves the stream, or 503 when as many views are open as the hub or the budget takes.
// `owner` keeps the hub alive while the stream runs (it outlives the request's handler).
void ServeStream(Hub& hub, httplib::Response& response, std::shared_ptr<const void> owner = nullptr,
                 ViewBudget* budget = nullptr);

}  // namespace serve
}  // namespace halvoctl

#endif
