#include "EventStream.h"

#include "Responses.h"

#include <chrono>
#include <memory>
#include <string>

namespace halvoctl {
namespace serve {
namespace {

// A view that went away is noticed at the next write; this bounds how long that takes.
constexpr auto kKeepAlive = std::chrono::seconds(10);

}  // namespace

std::string Event(const std::string& name, const Json& data) {
    return "event: " + name + "\ndata: " + Compact(data) + "\n\n";
}

std::string Events(const Update& update) {
    std::string text;
    if (!update.history.is_null()) text += "retry: 2000\n" + Event("history", update.history);
    if (update.statusChanged) text += Event("status", StatusRecord(update.status));
    if (!update.known.is_null()) text += Event("known", update.known);
    for (const Json& reading : update.readings) text += Event("reading", reading);
    return text;
}

void ServeStream(Hub& hub, httplib::Response& response) {
    if (!hub.Join()) {
        SendError(response, 503,
                  hub.Stopped() ? "the server is stopping"
                                : "too many open views (" + std::to_string(hub.MaxViews()) + "): close one");
        return;
    }
    auto cursor = std::make_shared<Hub::Cursor>();
    response.set_chunked_content_provider(
        "text/event-stream",
        [&hub, cursor](std::size_t, httplib::DataSink& sink) {
            const Update update = hub.Next(*cursor, kKeepAlive);
            if (hub.Stopped()) {
                sink.done();
                return true;
            }
            std::string text = Events(update);
            if (text.empty()) text = ": still here\n\n";
            return sink.write(text.data(), text.size());
        },
        [&hub](bool) { hub.Leave(); });
}

}  // namespace serve
}  // namespace halvoctl
