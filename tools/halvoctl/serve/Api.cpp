#include "Api.h"

#include "Admission.h"
#include "Bodies.h"
#include "Calls.h"
#include "EventStream.h"
#include "Page.h"
#include "Responses.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvoctl {
namespace serve {
namespace {

using HalvoInterface::HalvoDevice;
using httplib::Request;
using httplib::Response;
using Handler = std::function<void(const Request&, Response&)>;

RequestHead HeadOf(const Request& request) {
    RequestHead head;
    head.method = request.method;
    head.path = request.path;
    head.headers.hasHost = request.has_header("Host");
    head.headers.host = request.get_header_value("Host");
    head.headers.hasOrigin = request.has_header("Origin");
    head.headers.origin = request.get_header_value("Origin");
    head.headers.authorization = request.get_header_value("Authorization");
    head.headers.fetchSite = request.get_header_value("Sec-Fetch-Site");
    head.hasContentLength = request.has_header("Content-Length");
    head.contentLength = request.get_header_value("Content-Length");
    head.hasTransferEncoding = request.has_header("Transfer-Encoding");
    return head;
}

// A command's answer: its object, or 503 at once while one of its kind waits for the device.
void SendCommand(Response& response, CommandKind kind, const std::optional<Json>& record) {
    if (record) return SendJson(response, 200, *record);
    SendError(response, 503,
              std::string("busy: ") + CommandKindWords(kind) +
                  " already waits for the device; try again once it answered");
}

// What an answered command tells of the device's state: learnt by the hub, shown by the page.
void LearnFrom(Hub& hub, const std::optional<Json>& record, const Json& facts) {
    if (record && record->value("ok", false)) hub.Learn(facts);
}

// A POST whose body is checked first: a bad one is answered with 400 and reaches nothing.
template <typename Parse, typename Run>
Handler WithBody(Parse parse, Run run) {
    return [parse, run](const Request& request, Response& response) {
        const std::string error = parse(request.body);
        if (!error.empty()) return SendError(response, 400, error);
        run(response);
    };
}

// The words of the answers the HTTP library gives by itself.
std::string LibraryReason(const Request& request, int status) {
    switch (status) {
        case 400:
            return "the request is not HTTP/1.1 as this server reads it (a malformed request line or header)";
        case 404: return "no such address: " + request.path;
        case 413: return "the body is too long";
        case 414: return "the address is too long";
        default: return "the request could not be served";
    }
}

}  // namespace

httplib::Headers SafetyHeaders() {
    return {{"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Referrer-Policy", "no-referrer"},
            {"Content-Security-Policy",
             "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
             "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"}};
}

void AddRoutes(httplib::Server& server, Link& link, Hub& hub, const RequestChecks& checks,
               std::size_t maxBody) {
    std::vector<RouteRule> rules;
    const auto add = [&](const std::string& method, const std::string& path, Access access, Handler handler) {
        rules.push_back({path, method, access});
        if (method == "GET")
            server.Get(path, std::move(handler));
        else
            server.Post(path, std::move(handler));
    };

    add("GET", "/", Access::Open, [](const Request&, Response& response) {
        const std::string_view page = PageHtml();
        response.set_content(page.data(), page.size(), "text/html; charset=utf-8");
    });
    add("GET", "/api/info", Access::Open,
        [&link](const Request&, Response& response) { SendJson(response, 200, link.Info()); });
    add("GET", "/api/state", Access::Open,
        [&hub](const Request&, Response& response) { SendJson(response, 200, StatusRecord(hub.Status())); });
    add("GET", "/api/readings", Access::Open,
        [&hub](const Request&, Response& response) { SendJson(response, 200, hub.History()); });
    add("GET", "/api/stream", Access::Open,
        [&hub](const Request&, Response& response) { ServeStream(hub, response); });
    add("GET", "/api/value", Access::Asks, [&link, &hub](const Request&, Response& response) {
        const auto record =
            link.Command(CommandKind::Value, [](HalvoDevice& device) { return GetCall(device); });
        if (record && record->value("ok", false))
            hub.Learn({{"value", record->at("value")},
                       {"set", record->at("set")},
                       {"protect", record->at("protect")}});
        SendCommand(response, CommandKind::Value, record);
    });

    for (const bool on : {true, false}) {
        add("POST", on ? "/api/on" : "/api/off", Access::Change,
            WithBody(ParseNoArguments, [&link, &hub, on](Response& response) {
                const auto record = link.Command(CommandKind::Power,
                                                 [on](HalvoDevice& device) { return PowerCall(device, on); });
                LearnFrom(hub, record, {{"power", on ? "on" : "off"}});
                SendCommand(response, CommandKind::Power, record);
            }));
    }
    add("POST", "/api/restart", Access::Change, WithBody(ParseNoArguments, [&link, &hub](Response& response) {
            const std::optional<Json> record = link.Restart();
            if (record && record->at("ok").get<bool>())
                hub.SetStatus({DeviceStatus::State::Restarting, kRestartingWords}, link.Generation());
            // A restarted device starts afresh: what was known of it may no longer hold.
            LearnFrom(hub, record,
                      {{"power", nullptr}, {"protect", nullptr}, {"value", nullptr}, {"set", nullptr}});
            SendCommand(response, CommandKind::Restart, record);
        }));
    add("POST", "/api/protect", Access::Change, [&link, &hub](const Request& request, Response& response) {
        bool on = false;
        const std::string error = ParseProtect(request.body, on);
        if (!error.empty()) return SendError(response, 400, error);
        const auto record =
            link.Command(CommandKind::Protect, [on](HalvoDevice& device) { return ProtectCall(device, on); });
        LearnFrom(hub, record, {{"protect", on ? 1 : 0}});
        SendCommand(response, CommandKind::Protect, record);
    });
    add("POST", "/api/set", Access::Change, [&link, &hub](const Request& request, Response& response) {
        std::int32_t value = 0;
        bool write = false;
        const std::string error = ParseSet(request.body, value, write);
        if (!error.empty()) return SendError(response, 400, error);
        const auto record = link.Command(CommandKind::Set,
                                         [=](HalvoDevice& device) { return SetCall(device, value, write); });
        // The stored value is known only as read back.
        if (record && record->value("ok", false))
            hub.Learn({{"protect", record->at("protect")}, {"value", nullptr}, {"set", nullptr}});
        SendCommand(response, CommandKind::Set, record);
    });

    // Before the body is read and before any route: what the head alone refuses.
    server.set_pre_routing_handler([&checks, rules, maxBody](const Request& request, Response& response) {
        const Refusal refusal = Admit(checks, rules, HeadOf(request), maxBody);
        if (refusal.status == 0) return httplib::Server::HandlerResponse::Unhandled;
        if (!refusal.allow.empty()) response.set_header("Allow", refusal.allow);
        SendError(response, refusal.status, refusal.reason);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request& request, Response& response) {
            // Answers that already say why keep their words.
            if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            SendError(response, response.status, LibraryReason(request, response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
        SendError(response, 500, "the server failed to answer this request");
    });
}

}  // namespace serve
}  // namespace halvoctl
