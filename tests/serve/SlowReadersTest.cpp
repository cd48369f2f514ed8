// halvoctl serve against clients that ask and never read: answers that cannot be written must
// hold none of the server's threads, and one client gets its share, not the whole server.
#include "LiveViews.h"
#include "ServeFixture.h"

#include <memory>

using namespace halvo_serve_test;

namespace {

// `count` connections from `from`, each with a receive buffer as small as the system allows
// and `requests` pipelined requests for the page, of which it reads nothing.
std::vector<std::unique_ptr<RawClient>> NonReaders(int port, const char* from, int count, int requests) {
    std::string pipelined;
    for (int i = 0; i < requests; ++i) pipelined += Head("GET / HTTP/1.1", port);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<RawClient>(port, from, 1));
        if (clients.back()->Connected()) clients.back()->Send(pipelined);
    }
    return clients;
}

// How long GET /api/state takes from 127.0.0.1; -1 when no answer came within `within`.
long long Probe(int port, std::chrono::milliseconds within = std::chrono::milliseconds(1000)) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(within);
    client.set_read_timeout(within);
    client.set_write_timeout(within);
    const Clock::time_point asked = Clock::now();
    const httplib::Result state = client.Get("/api/state");
    if (!state || state->status != 200) return -1;
    return Milliseconds(asked);
}

struct NonReaderCase {
    const char* name;
    const char* from;  // the attacking client's address
    int connections;
    int requests;  // pipelined on each
};

const NonReaderCase kNonReaders[] = {
    // The same client as the probe: its answers are written from memory, so it holds no thread.
    {"16 connections of 300 requests, the probe's own address", "127.0.0.1", 16, 300},
    // One burst: the longest waiting make room, the queue to the threads is bounded.
    {"a burst of 1100 connections, another address", "127.0.0.2", 1100, 100},
};

TEST_F(ServeTest, ClientsThatNeverReadHoldUpNoOne) {
    for (const NonReaderCase& c : kNonReaders) {
        SCOPED_TRACE(c.name);
        Start();
        const Clock::time_point start = Clock::now();
        auto attack = NonReaders(server->Port(), c.from, c.connections, c.requests);
        // While their answers wait to be written (5 s each), and after.
        for (int i = 0; i < 4; ++i) {
            const long long took = Probe(server->Port());
            EXPECT_GE(took, 0) << "no answer within 1 s, " << Milliseconds(start) << " ms into the attack";
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        attack.clear();
        EXPECT_EQ(server->Stop(), 0);
        server.reset();
    }
}

TEST_F(ServeTest, AClientWithoutTheTokenHasTwoLiveViewsAndLeavesTheRestToOthers) {
    Start();
    LiveViews two(server->Port(), {"/api/stream", "/api/stream"});
    ASSERT_EQ(two.Open(std::chrono::seconds(10)), 2);
    const httplib::Result third = Get("/api/stream");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 503);
    EXPECT_EQ(Body(third)["error"],
              "too many open views from your address (2 without the token): close one, or open the "
              "address that halvoctl printed");
    // Another client opens its own, and the token opens more beside them.
    RawClient other(server->Port(), "127.0.0.2", 0);
    ASSERT_TRUE(other.Send(Head("GET /api/stream HTTP/1.1", server->Port())));
    std::string received;
    other.ClosedWithin(std::chrono::milliseconds(500), received);
    EXPECT_EQ(received.rfind("HTTP/1.1 200", 0), 0u) << received;
    LiveViews tokened(server->Port(), {"/api/stream", "/api/stream", "/api/stream"}, server->Token());
    EXPECT_EQ(tokened.Open(std::chrono::seconds(10)), 3);
    tokened.Release();
    two.Release();
    EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
