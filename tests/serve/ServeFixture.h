/*
 * Gives each test a folder of its own and runs halvoctl from it as a child process, by default
 * with the simulated device. Start must come before the request helpers, because they take the
 * port and token from the running server. WaitForState polls over HTTP until the server reports a
 * state, while Commands reads the trace file in the test's folder to see what was sent to the
 * device.
 */
#ifndef HALVO_TESTS_SERVE_SERVEFIXTURE_H
#define HALVO_TESTS_SERVE_SERVEFIXTURE_H

#include "RawClient.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The built halvoctl serving the simulated device, for the tests of its API: a server per test
// in a folder of its own, clients, and what reached the device (its trace).
namespace halvo_serve_test {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, just as an empty file does.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The one line a command of the tool prints.
inline std::string ToolOutput(const std::string& args) {
    // The arguments pass through a shell, so its quoting rules apply. Only standard output is
    // collected, the exit status is dropped, and a failed popen gives an empty string.
    std::string out;
    if (FILE* pipe = popen((std::string(HALVOCTL_PATH) + " " + args).c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Never throws on a bad answer: a request without a response gives a null value, and text that is
// not JSON gives a discarded one.
inline json Body(const httplib::Result& result) {
    if (!result) return json();
    return json::parse(result->body, nullptr, false);
}

// A request head to this server, with `extra` header lines.
inline std::string Head(const std::string& requestLine, int port, const std::string& extra = std::string()) {
    // Each line in `extra` must bring its own CRLF, since the last "\r\n" here is the blank line
    // that ends the head.
    return requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
}

inline long long Milliseconds(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/halvoctl-serve-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The error file lies in `dir`, so it is printed before the folder goes, and the server is
        // ended before its files are removed.
        if (HasFailure() && server) std::cerr << "the server's standard error:\n" << server->Err();
        server.reset();
        std::filesystem::remove_all(dir);
    }

    std::string Profile(const std::string& text) {
        const std::filesystem::path path = dir / "profile.json";
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before its path is handed out. A second call overwrites the first profile.
        std::ofstream(path) << text;
        return "--sim=" + path.string();
    }

    // halvoctl GLOBAL... --trace=FILE serve --port 0 --interval 50 SERVE...
    void Start(std::vector<std::string> global = {"--sim"}, const std::vector<std::string>& serve = {}) {
        global.push_back("--trace=" + (dir / "trace").string());
        // Port 0 lets the system pick a free port; the real one is read from the address the
        // server prints.
        global.insert(global.end(), {"serve", "--port", "0", "--interval", "50"});
        global.insert(global.end(), serve.begin(), serve.end());
        // On a second Start the new process is launched before the assignment destroys the old
        // ServerProcess.
        server = std::make_unique<ServerProcess>(dir.string(), global);
        // A failed assertion leaves only Start, so the test body goes on unless it checks for the
        // failure itself.
        ASSERT_TRUE(server->Serving()) << server->Err();
    }

    httplib::Client Client() {
        httplib::Client client("127.0.0.1", server->Port());
        client.set_read_timeout(std::chrono::seconds(10));
        return client;
    }
    httplib::Headers WithToken(httplib::Headers headers = {}) {
        // The headers are a multimap: an Authorization entry passed in by the caller stays beside
        // this one.
        headers.emplace("Authorization", "Bearer " + server->Token());
        return headers;
    }
    httplib::Result Post(const std::string& path, const std::string& body = "{}",
                         const httplib::Headers& headers = httplib::Headers()) {
        return Client().Post(path.c_str(), WithToken(headers), body, "application/json");
    }
    // Sends no token, unlike Post; a test that needs one passes WithToken().
    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
        return Client().Get(path.c_str(), headers);
    }

    // The commands sent to the device but the readings' (d6), in order: "d8 00 00", ...
    std::vector<std::string> Commands() {
        std::vector<std::string> commands;
        std::istringstream trace(ReadFile(dir / "trace"));
        // Skips the "> " and keeps eight characters, which is three hex bytes with their blanks,
        // as in "d8 00 00".
        for (std::string line; std::getline(trace, line);)
            if (line.rfind("> ", 0) == 0 && line.rfind("> d6", 0) != 0) commands.push_back(line.substr(2, 8));
        return commands;
    }

    // Waits until GET /api/state shows `state`; its object.
    json WaitForState(const std::string& state, const std::string& words = std::string()) {
        json last;
        for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
            last = Body(Get("/api/state"));
            if (last.value("state", "") == state &&
                last.value("message", "").find(words) != std::string::npos)
                return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Not fatal: the test continues with the last state seen.
        ADD_FAILURE() << "no state " << state << " (" << words << "); last " << last.dump();
        return last;
    }

    std::filesystem::path dir;
    // Null until Start has run.
    std::unique_ptr<ServerProcess> server;
};

}  // namespace halvo_serve_test

#endif
