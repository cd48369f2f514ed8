// Getters never wait for an exchange: a getter while another thread's command waits on a
// device that does not answer costs what it costs on an idle object.
#include "support/Rig.h"

#include <string>

namespace {

using namespace halvo_bench;

// Another thread's GetTemperature, stuck in the read of its reply for as long as the
// object lives: the device holds its replies back and the time-out is far away.
class StuckExchange {
public:
    explicit StuckExchange(ConnectedSim& object) : rig(object) {
        rig.sim.SetTimeout(std::chrono::minutes(10));
        rig.sim.Device(0).HoldReplies(true);
        const std::uint64_t before = rig.sim.Device(0).CommandsReceived();
        exchange = std::thread([this] {
            std::int32_t t1 = 0, t2 = 0, t3 = 0;
            rig.device.GetTemperature(&t1, &t2, &t3);
            finished = true;
        });
        // Its command is written once the device has received it; it then waits for the
        // reply. (An exchange that ended at once, unconnected, is reported by Finished.)
        while (rig.sim.Device(0).CommandsReceived() == before && !finished) std::this_thread::yield();
    }
    ~StuckExchange() {
        rig.sim.Device(0).HoldReplies(false);
        exchange.join();
    }
    StuckExchange(const StuckExchange&) = delete;
    StuckExchange& operator=(const StuckExchange&) = delete;

    bool Finished() const { return finished; }

private:
    ConnectedSim& rig;
    std::atomic<bool> finished{false};
    std::thread exchange;
};

std::int64_t ReadNames(benchmark::State& state, const HalvoDevice& device) {
    std::int64_t failures = 0;
    for (auto _ : state) {
        const std::string name = device.GetDeviceName();
        if (name.empty()) ++failures;
        benchmark::DoNotOptimize(name.data());
    }
    return failures;
}

void BM_Getter_Idle(benchmark::State& state) {
    ConnectedSim rig;
    RequireNoFailures(state, ReadNames(state, rig.device) + (rig.connected ? 0 : 1), "GetDeviceName failed");
}
BENCHMARK(BM_Getter_Idle);

void BM_Getter_During_Stuck_Exchange(benchmark::State& state) {
    ConnectedSim rig;
    const StuckExchange stuck(rig);
    const std::int64_t failures = ReadNames(state, rig.device) + (rig.connected ? 0 : 1);
    RequireNoFailures(state, failures, "GetDeviceName failed");
    if (stuck.Finished()) state.SkipWithError("the exchange ended while the getters ran");
}
BENCHMARK(BM_Getter_During_Stuck_Exchange);

}  // namespace
