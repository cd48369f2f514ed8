// Releasing a device: every handle released exactly once, on every path, and nothing lost
// when a release fails or a connection replaces another.
#include "support/SimFixture.h"
#include "support/WatchingPlatform.h"

#include <gtest/gtest.h>

#include <thread>

using namespace halvo_test;
using HalvoInterface::platform::SimReleaseFault;

namespace {

// A device object on a watched platform, with one device attached. The members are declared in the
// order they depend on each other, so they are destroyed in reverse and the device object can
// still release its handles through watch and sim.
struct Watched {
    Watched() : watch(sim), device(watch) {
        sim.SetTimeout(std::chrono::milliseconds(50));
        sim.AddDevice();
    }
    // Drops the status, for tests that need just the result.
    bool Connect(std::int32_t index = 0) {
        std::uint8_t status = 0xEE;
        return device.ConnectDevice(index, &status);
    }
    SimDevice& dev(std::size_t i = 0) { return sim.Device(i); }

    SimPlatform sim;
    WatchingPlatform watch;
    HalvoDevice device;
};

TEST(Disconnect, AfterConnectionReleasesBothAndClearsIdentity) {
    Watched w;
    ASSERT_TRUE(w.Connect());
    EXPECT_TRUE(w.device.DisconnectDevice());
    EXPECT_TRUE(IdentityCleared(w.device));
    // A command after the disconnect must fail, as no interface is held.
    EXPECT_FALSE(w.device.DeviceON());
    EXPECT_EQ(w.sim.LiveHandles(), 0u);
    EXPECT_FALSE(w.watch.ReleasedUnknown());
}

TEST(Disconnect, OnNewObjectOrTwiceClosesNothing) {
    Watched w;
    EXPECT_FALSE(w.device.DisconnectDevice());
    ASSERT_TRUE(w.Connect());
    EXPECT_TRUE(w.device.DisconnectDevice());
    EXPECT_FALSE(w.device.DisconnectDevice());
    // Three disconnects were called and one had something to release, so a count of 1 shows that
    // the other two made no release call.
    EXPECT_EQ(w.watch.Calls("CloseDevice"), 1);
    EXPECT_EQ(w.watch.Calls("FreeInterface"), 1);
}

// Which of the two releases goes wrong, and how. Each row breaks one and leaves the other working.
struct FailedRelease {
    const char* name;
    SimReleaseFault close;
    SimReleaseFault free;
};

class DisconnectFails : public ::testing::TestWithParam<FailedRelease> {};

// A release that fails keeps what it could not release, with the identity, and a later
// disconnect finishes the job, without closing anything twice.
TEST_P(DisconnectFails, KeepsWhatFailedAndRetriesIt) {
    Watched w;
    ASSERT_TRUE(w.Connect());
    // The faults are set after connecting, so they affect the disconnect and not the connection
    // being set up.
    Reconfigure(w.dev(), [](SimDeviceConfig& c) {
        c.faults.close = GetParam().close;
        c.faults.free = GetParam().free;
    });
    EXPECT_FALSE(w.device.DisconnectDevice());
    EXPECT_EQ(w.device.GetDeviceConnect(), "PROFI Inductance FULL HP 1.03");
    // The device handle is closed first. If that fails, the interface is not freed either and 2
    // handles remain; if closing works and freeing fails, 1 remains.
    EXPECT_EQ(w.sim.LiveHandles(), GetParam().close != SimReleaseFault::None ? 2u : 1u);
    EXPECT_TRUE(w.device.DeviceON());  // the interface is still held

    Reconfigure(w.dev(), [](SimDeviceConfig& c) { c.faults = {}; });
    EXPECT_TRUE(w.device.DisconnectDevice());
    EXPECT_TRUE(IdentityCleared(w.device));
    EXPECT_EQ(w.sim.LiveHandles(), 0u);
    // A failed close is tried again, which makes 2 calls. When the free was what failed, the
    // handle was already closed and must not be closed again, so the count stays at 1.
    EXPECT_EQ(w.watch.Calls("CloseDevice"), GetParam().close != SimReleaseFault::None ? 2 : 1);
    EXPECT_FALSE(w.watch.ReleasedUnknown());
}

// An access violation during a release must end like an ordinary failure: a false result, with the
// handle kept for another try.
INSTANTIATE_TEST_SUITE_P(
    EveryRelease, DisconnectFails,
    ::testing::Values(FailedRelease{"CloseFails", SimReleaseFault::Fail, SimReleaseFault::None},
                      FailedRelease{"CloseFaults", SimReleaseFault::AccessViolation, SimReleaseFault::None},
                      FailedRelease{"FreeFails", SimReleaseFault::None, SimReleaseFault::Fail},
                      FailedRelease{"FreeFaults", SimReleaseFault::None, SimReleaseFault::AccessViolation}),
    [](const ::testing::TestParamInfo<FailedRelease>& info) { return std::string(info.param.name); });

// Status 7 keeps the handle of the earlier connection, so the disconnect that follows closes
// the handle that is really open, once.
TEST(Disconnect, AfterStatusSevenReleasesTheEarlierConnection) {
    Watched w;
    ASSERT_TRUE(w.Connect());
    std::uint8_t status = 0xEE;
    // The second connection to the same device answers through the interface already held, which
    // is what status 7 reports.
    ASSERT_TRUE(w.device.ConnectDevice(0, &status));
    ASSERT_EQ(status, 7);
    EXPECT_TRUE(w.device.DisconnectDevice());
    EXPECT_EQ(w.sim.LiveHandles(), 0u);
    EXPECT_EQ(w.watch.Calls("CloseDevice"), 1);
    EXPECT_FALSE(w.watch.ReleasedUnknown());
    EXPECT_TRUE(w.Connect());  // the device is free again
}

// Connecting to another device while still connected releases the first connection.
TEST(Disconnect, ConnectionThatReplacesAnotherReleasesIt) {
    Watched w;
    w.sim.AddDevice();
    ASSERT_TRUE(w.Connect(0));
    ASSERT_TRUE(w.Connect(1));
    // The two handles belong to the second device. If the first connection had been left open,
    // there would be 4.
    EXPECT_EQ(w.sim.LiveHandles(), 2u);
    EXPECT_EQ(w.watch.Calls("CloseDevice"), 1);
    EXPECT_EQ(w.watch.Calls("FreeInterface"), 1);
    // This object uses sim directly, so its calls are not added to the counts kept by watch.
    HalvoDevice other(w.sim);
    std::uint8_t status = 0xEE;
    EXPECT_TRUE(other.ConnectDevice(0, &status));  // the first device is no longer held
    EXPECT_TRUE(w.device.DisconnectDevice());
    EXPECT_TRUE(other.DisconnectDevice());
    EXPECT_EQ(w.sim.LiveHandles(), 0u);
}

TEST(Disconnect, DestroyingAConnectedObjectReleasesIt) {
    SimPlatform sim;
    sim.AddDevice();
    {
        HalvoDevice device(sim);
        std::uint8_t status = 0xEE;
        ASSERT_TRUE(device.ConnectDevice(0, &status));
        EXPECT_EQ(sim.LiveHandles(), 2u);
    }
    // The object was destroyed without a disconnect, so its destructor must have released both
    // handles.
    EXPECT_EQ(sim.LiveHandles(), 0u);
}

TEST(Restart, AcceptedRestartDisconnectsAndTheDeviceComesBack) {
    SimDeviceConfig config;
    // The device stays away for 100 ms after a restart. The next connection attempt has to fall
    // inside that time, and the 200 ms sleep further down goes well past it.
    config.restartDelay = std::chrono::milliseconds(100);
    SimBench bench(config);
    ASSERT_TRUE(bench.Connect());
    EXPECT_TRUE(bench.device.DeviceRestart());
    EXPECT_TRUE(IdentityCleared(bench.device));
    // The accepted restart has already disconnected the object, so no separate disconnect is
    // needed before connecting again.
    EXPECT_EQ(bench.sim.LiveHandles(), 0u);
    std::uint8_t status = 0xEE;
    EXPECT_FALSE(bench.Connect(&status));
    EXPECT_EQ(status, 2);  // away while it restarts
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(bench.Connect(&status));
    EXPECT_EQ(status, 0);
}

TEST(Restart, RefusedRestartKeepsTheConnection) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    // D7 is the code of the readings reply, not of the power reply, so the restart counts as
    // refused and the disconnect that would follow is skipped.
    Reply(bench.dev(), 0xD8, "D7");
    EXPECT_FALSE(bench.device.DeviceRestart());
    EXPECT_EQ(bench.device.GetDeviceName(), "Inductance");
    EXPECT_EQ(bench.sim.LiveHandles(), 2u);
}

TEST(Restart, AcceptedRestartWhoseDisconnectFailsReportsFalse) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    // The device still accepts the restart command; it is the close afterwards that fails. A false
    // result therefore does not prove that the device ignored the command.
    Reconfigure(bench.dev(), [](SimDeviceConfig& c) { c.faults.close = SimReleaseFault::Fail; });
    EXPECT_FALSE(bench.device.DeviceRestart());
    Reconfigure(bench.dev(), [](SimDeviceConfig& c) { c.faults = {}; });
    // The failed close left the handles held, so a later disconnect can still release them.
    EXPECT_TRUE(bench.device.DisconnectDevice());
    EXPECT_EQ(bench.sim.LiveHandles(), 0u);
}

TEST(Unplug, CommandsFailAtOnceAndDisconnectStillReleases) {
    SimBench bench;
    // The ten-second timeout is twice the limit checked below. A command that sat out the timeout
    // would take too long and fail the check.
    bench.sim.SetTimeout(std::chrono::seconds(10));
    ASSERT_TRUE(bench.Connect());
    bench.dev().Unplug();
    const auto start = std::chrono::steady_clock::now();
    std::int32_t t1, t2, t3;
    EXPECT_FALSE(bench.device.GetTemperature(&t1, &t2, &t3));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Releasing must work without the device, since the handles stay open after it has been pulled
    // out.
    EXPECT_TRUE(bench.device.DisconnectDevice());
    EXPECT_EQ(bench.sim.LiveHandles(), 0u);
    std::uint8_t status = 0xEE;
    EXPECT_FALSE(bench.Connect(&status));
    EXPECT_EQ(status, 2);
    // Once the device is back, the same object can connect again without being rebuilt.
    bench.dev().Replug();
    EXPECT_TRUE(bench.Connect(&status));
}

}  // namespace
