// The simulator's controls through the C interface from several threads at once, as a host's
// test harness may call them while other threads run commands: no change may undo another.
#include <HalvoInterface/halvo.h>

#include "Check.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr int kRounds = 2000;

// Starts both controls of a round at the same moment, so that their changes overlap.
class Rounds {
public:
    void Run(int workers, int rounds, void (*work)(halvo_device*, int, int), halvo_device* device,
             void (*check)(halvo_device*, int)) {
        std::thread threads[2];
        for (int w = 0; w < workers; ++w)
            threads[w] = std::thread([this, w, rounds, work, device] {
                for (int r = 0; r < rounds; ++r) {
                    while (go.load() != r) std::this_thread::yield();
                    work(device, w, r);
                    done.fetch_add(1);
                }
            });
        for (int r = 0; r < rounds; ++r) {
            go.store(r);
            while (done.load() != (r + 1) * workers) std::this_thread::yield();
            check(device, r);
        }
        for (int w = 0; w < workers; ++w) threads[w].join();
    }

private:
    std::atomic<int> go{-1};
    std::atomic<int> done{0};
};

void Change(halvo_device* device, int worker, int round) {
    if (worker == 0) {
        const auto t = static_cast<uint16_t>(round);
        CHECK(halvo_sim_set_temperatures(device, 0, t, t, t));
    } else {
        CHECK(halvo_sim_set_input(device, 0, round % 2));
    }
}

int lost = 0;

void BothApplied(halvo_device* device, int round) {
    int32_t t1 = -1, t2 = -1, t3 = -1;
    int input = -1;
    const bool read = halvo_get_temperature(device, &t1, &t2, &t3) && halvo_get_external_input(device, &input);
    if (!read || t1 != round || input != round % 2) ++lost;
}

}  // namespace

int main() {
    char error[256];
    uint8_t status = 0;
    halvo_device* device = halvo_open_sim(nullptr, 1000, error, sizeof error);
    CHECK(device != nullptr && halvo_connect_device(device, 0, &status));
    Rounds().Run(2, kRounds, Change, device, BothApplied);
    if (lost != 0) std::fprintf(stderr, "%d of %d rounds lost a change\n", lost, kRounds);
    CHECK(lost == 0);
    halvo_close(device);
    std::printf("%d checks, %d failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
