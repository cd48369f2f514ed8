#include "Api.h"

#include "Bodies.h"
#include "Calls.h"
#include "CsvRows.h"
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
using ServeDevice = std::function<void(const std::shared_ptr<Channel>&, const Request&, Response&)>;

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

// A device route, at /api/NAME for the pinned device and at /api/devices/KEY/NAME for each.
class DeviceRoutes {
public:
    DeviceRoutes(Routes& routes, const Devices& devices) : routes(routes), devices(devices) {}

    void Get(const std::string& name, ServeDevice serve) { Add(false, name, std::move(serve)); }
    void Post(const std::string& name, ServeDevice serve) { Add(true, name, std::move(serve)); }

private:
    void Add(bool post, const std::string& name, const ServeDevice& serve) {
        const Devices& from = devices;
        const auto route = [&from, serve](bool keyed) {
            return [&from, serve, keyed](const Request& request, Response& response) {
                const std::string key = keyed ? request.matches[1].str() : std::string();
                const std::shared_ptr<Channel> channel = from.find(key);
                if (!channel)
                    return SendError(response, 404,
                                     keyed ? "no device " + key + " (GET /api/devices lists them)"
                                           : "no device is pinned (--device, --id): the devices' routes are "
                                             "/api/devices/KEY/..., GET /api/devices lists them");
                serve(channel, request, response);
            };
        };
        const std::string keyed = R"(/api/devices/([^/]+)/)" + EscapeRegex(name);
        if (post) {
            routes.Post("/api/" + EscapeRegex(name), route(false));
            routes.Post(keyed, route(true));
        } else {
            routes.Get("/api/" + EscapeRegex(name), route(false));
            routes.Get(keyed, route(true));
        }
    }
    static std::string EscapeRegex(const std::string& name) {
        std::string escaped;
        for (const char c : name) {
            if (c == '.') escaped.push_back('\\');
            escaped.push_back(c);
        }
        return escaped;
    }

    Routes& routes;
    const Devices& devices;
};

// A POST whose body is checked first: a bad one is answered with 400 and reaches nothing.
ServeDevice WithBody(std::function<std::string(const std::string& body)> parse,
                     std::function<Json(Channel&)> run) {
    return [parse, run](const std::shared_ptr<Channel>& channel, const Request& request, Response& response) {
        const std::string error = parse(request.body);
        if (!error.empty()) return SendError(response, 400, error);
        SendJson(response, 200, run(*channel));
    };
}

std::string ReadingsCsv(const Hub& hub) {
    std::string text = std::string(kCsvHeader) + "\n";
    for (const Reading& reading : hub.Readings()) text += ReadingRow(reading) + "\n";
    return text;
}

void AddDeviceRoutes(DeviceRoutes& device, ViewBudget* views) {
    using Ptr = std::shared_ptr<Channel>;
    device.Get("info", [](const Ptr& c, const Request&, Response& r) { SendJson(r, 200, c->GetLink().Info()); });
    device.Get("state",
               [](const Ptr& c, const Request&, Response& r) { SendJson(r, 200, StatusRecord(c->GetHub().Status())); });
    device.Get("readings",
               [](const Ptr& c, const Request&, Response& r) { SendJson(r, 200, c->GetHub().History()); });
    device.Get("readings.csv", [](const Ptr& c, const Request&, Response& r) {
        r.set_header("Content-Disposition",
                     "attachment; filename=\"" + FileNamePart(c->Key()) + "-readings.csv\"");
        r.set_content(ReadingsCsv(c->GetHub()), "text/csv; charset=utf-8");
    });
    device.Get("value", [](const Ptr& c, const Request&, Response& r) {
        SendJson(r, 200, c->Control("get", [](HalvoDevice& d) { return GetCall(d); }));
    });
    device.Get("stream",
               [views](const Ptr& c, const Request&, Response& r) { ServeStream(c->GetHub(), r, c, views); });

    for (const bool on : {true, false}) {
        device.Post(on ? "on" : "off", WithBody(ParseNoArguments, [on](Channel& c) {
                        return c.Control(on ? "on" : "off", [on](HalvoDevice& d) { return PowerCall(d, on); });
                    }));
    }
    device.Post("restart", WithBody(ParseNoArguments, [](Channel& c) {
                    const auto start = std::chrono::steady_clock::now();
                    const Json record = c.GetLink().Restart();
                    c.Note("restart", record, std::chrono::steady_clock::now() - start);
                    if (record.at("ok").get<bool>())
                        c.GetHub().SetStatus({DeviceStatus::State::Disconnected,
                                              "the device is restarting; waiting for it to come back"},
                                             c.GetLink().Generation());
                    return record;
                }));
    device.Post("protect", [](const Ptr& c, const Request& request, Response& response) {
        bool on = false;
        const std::string error = ParseProtect(request.body, on);
        if (!error.empty()) return SendError(response, 400, error);
        SendJson(response, 200, c->Control(on ? "protect on" : "protect off", [on](HalvoDevice& d) {
            return ProtectCall(d, on);
        }));
    });
    device.Post("set", [](const Ptr& c, const Request& request, Response& response) {
        std::int32_t value = 0;
        bool write = false;
        const std::string error = ParseSet(request.body, value, write);
        if (!error.empty()) return SendError(response, 400, error);
        SendJson(response, 200,
                 c->Control("set " + std::to_string(value) + (write ? " write" : ""),
                            [=](HalvoDevice& d) { return SetCall(d, value, write); }));
    });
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

void AddRoutes(httplib::Server& server, const Devices& devices, const RequestChecks& checks) {
    Routes routes(server, checks);
    routes.Get("/", [](const Request&, Response& response) {
        const std::string_view page = PageHtml();
        response.set_content(page.data(), page.size(), "text/html; charset=utf-8");
    });
    routes.Get("/metrics", [&devices](const Request&, Response& response) {
        std::vector<DeviceFigures> figures;
        for (const std::shared_ptr<Channel>& channel : devices.all()) figures.push_back(channel->Figures());
        response.set_content(RenderMetrics(figures, devices.facts), kExpositionContentType);
    });
    routes.Get("/api/devices", [&devices](const Request&, Response& response) {
        Json list = Json::array();
        for (const std::shared_ptr<Channel>& channel : devices.all()) list.push_back(channel->Summary());
        SendJson(response, 200, {{"pinned", devices.pinned}, {"devices", list}});
    });
    DeviceRoutes device(routes, devices);
    AddDeviceRoutes(device, devices.views);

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
