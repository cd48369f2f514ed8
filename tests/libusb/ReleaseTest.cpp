// Holding and letting go through libusb: a device that is unplugged or restarts, a device
// that is already held (status 7 on its holder, 8 on anybody else), and an open without
// permission.
#include "UsbBench.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

using namespace halvo_test;

namespace {

bool TemperaturesRead(HalvoDevice& device) {
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    return device.GetTemperature(&t1, &t2, &t3);
}

TEST(Unplug, CommandsFailAtOnceAndDisconnectStillReleases) {
    UsbBench bench({DeviceShape()}, 1000ms);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(TemperaturesRead(c.device));

    bench.dev().Unplug();
    const auto took = TimeOf([&] {
        EXPECT_FALSE(TemperaturesRead(c.device));
        EXPECT_FALSE(c.device.DeviceON());
        EXPECT_FALSE(c.device.EnableProtect());
    });
    EXPECT_LT(took, 500ms);  // three commands, none waiting for the one-second time-out

    EXPECT_TRUE(c.device.DisconnectDevice());
    EXPECT_TRUE(c.HoldsNothing());
    EXPECT_TRUE(IdentityCleared(c.device));

    // Still listed (no hotplug event came), but it cannot be opened.
    EXPECT_FALSE(c.Reconnect());
    EXPECT_EQ(c.status, 8);
    EXPECT_EQ(bench.platform->LastOpenError(), "LIBUSB_ERROR_NO_DEVICE");
}

TEST(Unplug, AWaitingReadEndsAtOnce) {
    UsbBench bench({DeviceShape()}, 3000ms);
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    bench.dev().HoldReplies(true);
    auto reading = std::async(std::launch::async,
                              [&] { return TimeOf([&] { EXPECT_FALSE(TemperaturesRead(c.device)); }); });
    std::this_thread::sleep_for(100ms);
    bench.dev().Unplug();
    EXPECT_LT(reading.get(), 2000ms);
    EXPECT_TRUE(c.device.DisconnectDevice());
}

TEST(Restart, DisconnectsAndTheDeviceConnectsAgainOnceBack) {
    DeviceShape shape;
    shape.identity.restartDelay = 100ms;
    UsbBench bench({shape});
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    // The restart takes the device away before its handles are released.
    EXPECT_TRUE(c.device.DeviceRestart());
    EXPECT_TRUE(c.HoldsNothing());
    EXPECT_TRUE(IdentityCleared(c.device));
    std::this_thread::sleep_for(shape.identity.restartDelay);
    ASSERT_TRUE(c.Reconnect());
    EXPECT_EQ(c.status, 0);
    EXPECT_TRUE(TemperaturesRead(c.device));
}

TEST(Held, SecondConnectOnTheHolderReportsSevenAndKeepsItsConnection) {
    UsbBench bench;
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    EXPECT_TRUE(c.Reconnect());
    EXPECT_EQ(c.status, 7);
    EXPECT_EQ(bench.platform->LastOpenError(), "LIBUSB_ERROR_BUSY");
    EXPECT_EQ(c.watch.HeldDeviceHandles(), 1u);  // the failed open left nothing open
    EXPECT_TRUE(TemperaturesRead(c.device));
    EXPECT_TRUE(c.device.DisconnectDevice());
    EXPECT_TRUE(c.HoldsNothing());
}

class HeldElsewhere : public ::testing::TestWithParam<bool> {};

TEST_P(HeldElsewhere, NewObjectGetsEightUntilTheHolderLetsGo) {
    const bool ownPlatform = GetParam();
    UsbBench bench;
    Connected holder(*bench.platform);
    ASSERT_TRUE(holder.connected);

    std::unique_ptr<LibusbPlatform> other;
    if (ownPlatform) other = std::make_unique<LibusbPlatform>(200ms);
    LibusbPlatform& platform = ownPlatform ? *other : *bench.platform;
    Connected second(platform);
    EXPECT_FALSE(second.connected);
    EXPECT_EQ(second.status, 8);
    EXPECT_EQ(platform.LastOpenError(), "LIBUSB_ERROR_BUSY");
    EXPECT_TRUE(second.HoldsNothing());
    EXPECT_TRUE(TemperaturesRead(holder.device));

    ASSERT_TRUE(holder.device.DisconnectDevice());
    EXPECT_TRUE(second.Reconnect());
    EXPECT_EQ(second.status, 0);
}

INSTANTIATE_TEST_SUITE_P(SameOrOwnPlatform, HeldElsewhere, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OwnPlatform" : "SamePlatform");
                         });

// A copy of the probe, and of the library it loads, where an unprivileged user can run it:
// the build tree may lie in a directory only root can enter.
struct StagedProbe {
    StagedProbe() {
        char pattern[] = "/tmp/halvo-probe-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        namespace fs = std::filesystem;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        program = dir + "/probe";
        fs::copy_file(HALVO_OPEN_PROBE, program);
        const std::string library = HALVO_PROBE_LIBRARY;
        if (!library.empty()) fs::copy_file(library, dir + "/" + fs::path(library).filename().string());
    }
    ~StagedProbe() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
    std::string program;
};

// Runs the probe as user nobody when we are root (whom no file mode stops), else as we are,
// and returns what it printed.
std::string RunUnprivileged(const StagedProbe& probe) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    environment.push_back("LD_LIBRARY_PATH=" + probe.dir);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(probe.program.c_str()), nullptr};

    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {  // only async-signal-safe calls from here on
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        printed.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) printed += " (exit " + std::to_string(status) + ")";
    return printed;
}

TEST(Permission, OpenWithoutItFailsWithStatusEightAndSaysAccess) {
    UsbBench bench;
    bench.emulator.OpenTestbedToOtherUsers();
    const StagedProbe probe;
    ASSERT_FALSE(probe.program.empty());
    EXPECT_EQ(RunUnprivileged(probe), "connected 0 status 8 LIBUSB_ERROR_ACCESS\n");
    EXPECT_TRUE(bench.dev().Commands().empty());
}

}  // namespace
