#include "Api.h"

#include "Bodies.h"
#include "Calls.h"
#include "EventStream.h"
#include "Page.h"
#include "Responses.h"

#include <functional>
#include <string>

namespace halvoctl {
namespace serve {
namespace {

using HalvoInterface::HalvoDevice;
using httplib::Request;
using httplib::Response;
using Serve = std::function<void(const Request&, Response&)>;

RequestHeaders HeadersOf(const Request& request) {
    RequestHeaders headers;
    headers.hasHost = request.has_header("Host");
    headers.host = request.get_header_value("Host");
    headers.hasOrigin = request.has_header("Origin");
    headers.origin = request.get_header_value("Origin");
    headers.authorization = request.get_header_value("Authorization");
    return headers;
}

class Routes {
public:
    Routes(httplib::Server& server, const RequestChecks& checks) : server(server), checks(checks) {}

    void Get(const std::string& path, Serve serve) {
        server.Get(path, Checked(false, std::move(serve)));
        server.Post(path, WrongMethod("GET"));
    }
    void Post(const std::string& path, Serve serve) {
        server.Post(path, Checked(true, std::move(serve)));
        server.Get(path, WrongMethod("POST"));
    }

private:
    httplib::Server::Handler Checked(bool changesState, Serve serve) {
        const RequestChecks& with = checks;
        return [&with, changesState, serve](const Request& request, Response& response) {
            const Refusal refusal = with.Check(HeadersOf(request), changesState);
            if (refusal.status != 0) return SendError(response, refusal.status, refusal.reason);
            serve(request, response);
        };
    }
    static httplib::Server::Handler WrongMethod(const std::string& allowed) {
        return [allowed](const Request& request, Response& response) {
            response.set_header("Allow", allowed);
            SendError(response, 405, request.path + " takes " + allowed + " only");
        };
    }

    httplib::Server& server;
    const RequestChecks& checks;
};

// A POST whose body is checked first: a bad one is answered with 400 and reaches nothing.
Serve WithBody(std::function<std::string(const std::string& body)> parse, std::function<Json()> run) {
    return [parse, run](const Request& request, Response& response) {
        const std::string error = parse(request.body);
        if (!error.empty()) return SendError(response, 400, error);
        SendJson(response, 200, run());
    };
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

void AddRoutes(httplib::Server& server, Link& link, Hub& hub, const RequestChecks& checks) {
    Routes routes(server, checks);
    routes.Get("/", [](const Request&, Response& response) {
        const std::string_view page = PageHtml();
        response.set_content(page.data(), page.size(), "text/html; charset=utf-8");
    });
    routes.Get("/api/info",
               [&link](const Request&, Response& response) { SendJson(response, 200, link.Info()); });
    routes.Get("/api/state", [&hub](const Request&, Response& response) {
        SendJson(response, 200, StatusRecord(hub.Status()));
    });
    routes.Get("/api/readings",
               [&hub](const Request&, Response& response) { SendJson(response, 200, hub.History()); });
    routes.Get("/api/value", [&link](const Request&, Response& response) {
        SendJson(response, 200, link.Command([](HalvoDevice& device) { return GetCall(device); }));
    });
    routes.Get("/api/stream", [&hub](const Request&, Response& response) { ServeStream(hub, response); });

    for (const bool on : {true, false}) {
        routes.Post(on ? "/api/on" : "/api/off", WithBody(ParseNoArguments, [&link, on] {
                        return link.Command([on](HalvoDevice& device) { return PowerCall(device, on); });
                    }));
    }
    routes.Post("/api/restart", WithBody(ParseNoArguments, [&link, &hub] {
                    const Json record = link.Restart();
                    if (record.at("ok").get<bool>())
                        hub.SetStatus({DeviceStatus::State::Disconnected,
                                       "the device is restarting; waiting for it to come back"},
                                      link.Generation());
                    return record;
                }));
    routes.Post("/api/protect", [&link](const Request& request, Response& response) {
        bool on = false;
        const std::string error = ParseProtect(request.body, on);
        if (!error.empty()) return SendError(response, 400, error);
        SendJson(response, 200, link.Command([on](HalvoDevice& device) { return ProtectCall(device, on); }));
    });
    routes.Post("/api/set", [&link](const Request& request, Response& response) {
        std::int32_t value = 0;
        bool write = false;
        const std::string error = ParseSet(request.body, value, write);
        if (!error.empty()) return SendError(response, 400, error);
        SendJson(response, 200,
                 link.Command([=](HalvoDevice& device) { return SetCall(device, value, write); }));
    });

    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request& request, Response& response) {
            // Answers that already say why keep their words; the server's own (404, 413, ...) get some.
            if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const std::string reason = response.status == 404   ? "no such address: " + request.path
                                       : response.status == 413 ? "the body is too long"
                                       : response.status == 400
                                           ? "the request could not be read (a POST without a body needs "
                                             "\"Content-Length: 0\", e.g. curl -d '')"
                                           : "the request could not be served";
            SendError(response, response.status, reason);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
        SendError(response, 500, "the server failed to answer this request");
    });
}

}  // namespace serve
}  // namespace halvoctl
