#ifndef HALVO_TESTS_SERVE_LIVEVIEWS_H
#define HALVO_TESTS_SERVE_LIVEVIEWS_H

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Live views (event streams) of a running serve, one per path, each held open by its own
// thread until this goes out of scope: what fills the server's limit of views.
class LiveViews {
public:
    // `token`: sent with each (a client without it has two views at most).
    LiveViews(int port, const std::vector<std::string>& paths, const std::string& token = std::string()) {
        for (const std::string& path : paths) {
            views.emplace_back([this, port, path, token] {
                bool counted = false;
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(std::chrono::seconds(10));
                httplib::Headers headers;
                if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
                client.Get(path.c_str(), headers, [&](const char*, std::size_t) {
                    if (!counted) ++open;
                    counted = true;
                    return !release.load();
                });
            });
        }
    }
    LiveViews(const LiveViews&) = delete;
    LiveViews& operator=(const LiveViews&) = delete;
    ~LiveViews() { Release(); }

    // How many views got their first bytes within `within` (all of them, unless some were refused).
    int Open(std::chrono::milliseconds within) const {
        for (const auto deadline = std::chrono::steady_clock::now() + within;
             open < static_cast<int>(views.size()) && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return open;
    }

    // Closes every view and waits until the threads that held them are done.
    void Release() {
        release = true;
        for (std::thread& view : views)
            if (view.joinable()) view.join();
    }

private:
    std::atomic<int> open{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> views;
};

#endif
