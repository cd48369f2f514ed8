// halvoctl doctor's system checks on Linux, through real libusb against emulated devices
// (umockdev): the vendor's devices and their product IDs, the udev rule (from a folder of the
// test's, through HALVO_DOCTOR_ROOT), the node's permissions, a kernel driver bound to the
// interface, another program holding it.
#include "CliFixture.h"
#include "UsbEmulator.h"

#include <HalvoInterface/HalvoDevice.h>
#include <HalvoInterface/platform/LibusbPlatform.h>

#include <unistd.h>

#include <regex>

using namespace halvo_cli_test;

namespace {

// Each test gets a new fixture, and with it a new emulator without devices and a rule folder of
// its own. A test first adds devices and rules, then calls Doctor and looks up single checks with
// Line.
class DoctorSystem : public CliTest {
protected:
    void SetUp() override {
        // A skip here leaves SetUp at once and the test body does not run. The emulator member is
        // already constructed by then, so its constructor also runs where the preload library is
        // absent.
        if (!halvo_emu::UsbEmulator::Available())
            GTEST_SKIP() << "needs umockdev's preload library (ctest sets it)";
        // This override replaces the base's SetUp, which therefore has to be called by hand.
        CliTest::SetUp();
        // The folder must exist before a rule is written, since opening a file for writing does
        // not create its folders.
        std::filesystem::create_directories(dir / "etc/udev/rules.d");
    }
    // halvoctl doctor with the test's rule folders.
    ToolRun Doctor() { return RunToolWith({"HALVO_DOCTOR_ROOT=" + dir.string()}, {"doctor"}); }
    void Rule(const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool can read it. An existing file of that name is overwritten.
        std::ofstream(dir / "etc/udev/rules.d" / name) << text;
    }
    // The packaged rule, as an installation puts it.
    void PackagedRule() {
        // The copy throws if the file is already there, so call this at most once per test.
        std::filesystem::copy_file(HALVO_UDEV_RULE, dir / "etc/udev/rules.d/70-halvo.rules");
    }
    // Each result word is padded to five characters ("ok   ", "FAIL ", "warn "), so the check's
    // name starts at position 5. Comparing the colon too keeps a name from matching a longer one
    // that begins with it. If nothing matches, the whole output is returned, so the failed
    // comparison shows what was printed.
    std::string Line(const ToolRun& run, const std::string& name) {
        for (const std::string& line : run.OutLines())
            if (line.size() > 5 && line.compare(5, name.size() + 1, name + ":") == 0) return line;
        return "(no line " + name + ")\n" + run.out;
    }

    halvo_emu::UsbEmulator emulator;
};

TEST_F(DoctorSystem, AHealthySystemPassesEveryCheck) {
    PackagedRule();
    const halvo_emu::EmulatedDevice& device = emulator.Add();
    const ToolRun run = Doctor();
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The version depends on the machine, so only its form of three numbers is checked.
    EXPECT_TRUE(std::regex_match(Line(run, "libusb"), std::regex(R"(ok   libusb: \d+\.\d+\.\d+)")));
    EXPECT_EQ(Line(run, "USB devices"), "ok   USB devices: vendor 04D8: 1-1 04D8:00DF");
    EXPECT_EQ(Line(run, "udev rule"),
              "ok   udev rule: " + (dir / "etc/udev/rules.d/70-halvo.rules").string() +
                  " gives the user at the seat access (uaccess)");
    // The mode is the letter c for a character device and nine permission letters. Mode and group
    // differ between machines, so the pattern leaves them open and fixes only the node's path and
    // the verdict.
    EXPECT_TRUE(std::regex_match(Line(run, "1-1 node"),
                                 std::regex("ok   1-1 node: " + device.NodePath() +
                                            R"( \(c[-rwx]{9} group \S+\): you can read and write it)")))
        << run.out;
    EXPECT_EQ(Line(run, "1-1 kernel driver"), "ok   1-1 kernel driver: none bound to interface 0");
    EXPECT_EQ(Line(run, "1-1 other programs"), "ok   1-1 other programs: none holds interface 0");
    const std::string connected = "ok   device 0 connect: PROFI Inductance FULL HP 1.03, id 305419896";
    EXPECT_EQ(Line(run, "device 0 connect").compare(0, connected.size(), connected), 0) << run.out;
    EXPECT_EQ(Line(run, "device 0 late replies"), "ok   device 0 late replies: none");
}

// What the system shows where libusb lists no device of the vendor: no USB bus at all (a
// container or a VM the device was not passed into), buses without their device nodes or the
// other way round (a container given one of the two), or a bus without the device. libusb sees
// the empty testbed; the doctor's own look at /sys and /dev goes to folders of the test's.
TEST_F(DoctorSystem, NoDeviceTellsAMissingUsbBusFromAnUnpluggedDevice) {
    PackagedRule();
    const std::string sysfs = (dir / "sys").string(), devfs = (dir / "dev").string();
    const std::string buses = sysfs + "/bus/usb/devices", nodes = devfs + "/bus/usb";
    struct Case {
        std::vector<std::string> folders;  // made under the test's folder
        std::string line;
    };
    const Case cases[] = {
        {{},
         "FAIL USB devices: no USB bus is visible here (a container or a VM without the device passed "
         "through): " +
             buses + " lists no bus and " + nodes +
             " is missing or empty. Fix: in a container, pass /dev/bus/usb and /sys/bus/usb into it (e.g. "
             "--device /dev/bus/usb -v /sys/bus/usb:/sys/bus/usb:ro); in a VM, pass the device 04D8:00DF "
             "through to the guest (the hypervisor's USB passthrough), then run the doctor again"},
        {{"sys/bus/usb/devices/usb1", "sys/bus/usb/devices/usb2", "sys/bus/usb/devices/1-1", "dev/bus/usb"},
         "FAIL USB devices: no device of vendor 04D8 is listed, and the USB buses have no device nodes (a "
         "container without /dev/bus/usb): " +
             buses + " lists usb1, usb2 but " + nodes +
             " is missing or empty. Fix: pass /dev/bus/usb into the container (e.g. --device /dev/bus/usb), "
             "then plug the device in"},
        {{"sys/bus/usb/devices", "dev/bus/usb/001"},
         "FAIL USB devices: no device of vendor 04D8 is listed, and sysfs shows no USB bus, from which "
         "libusb lists them (a container without /sys/bus/usb): " +
             nodes + " holds device nodes but " + buses +
             " lists no bus. Fix: pass /sys/bus/usb into the container (e.g. -v "
             "/sys/bus/usb:/sys/bus/usb:ro)"},
        {{"sys/bus/usb/devices/usb1", "dev/bus/usb/001"},
         "FAIL USB devices: no device of vendor 04D8 is present. Fix: plug the device in and check its cable "
         "and power (lsusb should list 04d8:00df)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove_all(sysfs);
        std::filesystem::remove_all(devfs);
        for (const std::string& folder : c.folders) std::filesystem::create_directories(dir / folder);
        const ToolRun run = RunToolWith({"HALVO_DOCTOR_ROOT=" + dir.string(), "HALVO_DOCTOR_SYSFS=" + sysfs,
                                         "HALVO_DOCTOR_DEVFS=" + devfs},
                                        {"doctor"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Line(run, "USB devices"), c.line);
        EXPECT_EQ(Line(run, "devices").compare(0, 46, "FAIL devices: the library finds no device. Fix"), 0);
    }
}

// Without the folders named, the doctor looks at /sys and /dev, here the testbed's: a bus with
// a device of another vendor, or of another product.
TEST_F(DoctorSystem, ABusWithoutTheDeviceOrWithAnotherProductFailsWithTheFix) {
    PackagedRule();
    halvo_emu::DeviceShape otherVendor;
    otherVendor.vendor = 0x1D50;
    emulator.Add(otherVendor);
    const ToolRun none = Doctor();
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(
        Line(none, "USB devices"),
        "FAIL USB devices: no device of vendor 04D8 is present. Fix: plug the device in and check its cable "
        "and power (lsusb should list 04d8:00df)");

    halvo_emu::DeviceShape other;
    other.ports = {2};
    other.product = 0x00E0;
    emulator.Add(other);
    const ToolRun run = Doctor();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        Line(run, "USB devices"),
        "FAIL USB devices: vendor 04D8: 1-2 04D8:00E0, but none is product 00DF. Fix: this library drives "
        "04D8:00DF only: plug that device in");
}

// A copy of the tool, and of the library it loads, where an unprivileged user can run it: the
// build tree may lie in a folder only root can enter.
struct StagedTool {
    // The constructor does all the work, and a failed copy throws. The target folder should be
    // new, because copying onto an existing file is an error.
    explicit StagedTool(const std::filesystem::path& dir) {
        namespace fs = std::filesystem;
        fs::create_directories(dir);
        // Setting the permissions outright makes them independent of the process's umask. Other
        // users need the execute bit to enter the folder and the read bit to list it.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        program = (dir / "halvoctl").string();
        fs::copy_file(HALVOCTL_PATH, program);
        const std::string built = HALVO_LIBRARY;
        // The library keeps its file name, because the loader looks for that name in
        // LD_LIBRARY_PATH. With an empty path there is no library to copy.
        if (!built.empty()) fs::copy_file(built, dir / fs::path(built).filename());
        folder = dir.string();
    }
    std::string program;
    std::string folder;  // LD_LIBRARY_PATH for it
};

// Each rule that grants nothing fails for a user, and is a warning for root, who opens the node
// whatever the rules say: then the doctor passes where every device check did. Run as the
// test's user and, where that is root, as an unprivileged one too.
TEST_F(DoctorSystem, EachRuleThatCannotGrantAccessSaysWhy) {
    emulator.Add();
    emulator.OpenTestbedToOtherUsers();
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                          std::filesystem::perms::others_read |
                                          std::filesystem::perms::others_exec);
    const StagedTool tool(dir / "tool");
    const std::string folder = (dir / "etc/udev/rules.d").string();
    const std::string match = R"(SUBSYSTEM=="usb", ATTR{idVendor}=="04d8", ATTR{idProduct}=="00df")";
    struct Case {
        std::string file;
        std::string text;
        bool grants;
        std::string detail;  // "F" stands for the rule's file
        std::string fix;     // how the fix begins
    };
    const Case cases[] = {
        {"", "", false,
         "no rule names 04d8:00df (looked in " + folder + ", " + dir.string() + "/run/udev/rules.d, " +
             dir.string() + "/usr/lib/udev/rules.d, " + dir.string() + "/lib/udev/rules.d)",
         "install it: sudo cp packaging/linux/70-halvo.rules /etc/udev/rules.d/ && sudo udevadm control "
         "--reload-rules && sudo udevadm trigger, then plug the device in again (the rule is "
         "packaging/linux/70-halvo.rules in the source)"},
        {"70-halvo.rules", "# " + match + ", TAG+=\"uaccess\"\n", false, "no rule names 04d8:00df (looked in",
         ""},
        {"80-halvo.rules", match + ", TAG+=\"uaccess\"\n", false,
         "F tags uaccess, but is read after 73-seat-late.rules, which applies it", "rename it"},
        {"70-halvo.rules", match + ", GROUP=\"halvo-no-such-group\"\n", false,
         "F gives group halvo-no-such-group access, but there is no such group",
         "sudo groupadd halvo-no-such-group"},
        {"70-halvo.rules", match + "\n", false,
         "F names the device but grants nothing (no TAG+=\"uaccess\", GROUP= or MODE=)",
         "use the rule packaging/linux/70-halvo.rules"},
        {"70-halvo.rules", match + ", MODE=\"0666\"\n", true, "F sets mode 0666", ""},
    };
    const std::string asRoot = "; you run as root, who needs no rule, but every other user does";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.text);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (!c.file.empty()) Rule(c.file, c.text);
        std::string detail = c.detail;
        if (detail.compare(0, 2, "F ") == 0) detail.replace(0, 1, folder + "/" + c.file);
        // A detail that is only the beginning of one is followed by nothing known.
        const bool whole = !c.fix.empty() || c.grants;
        const std::string user = c.grants ? "ok   udev rule: " + detail
                                          : "FAIL udev rule: " + detail + (whole ? ". Fix: " + c.fix : "");
        const ToolRun run =
            RunToolUnprivileged(tool.program, {"doctor"},
                                {"HALVO_DOCTOR_ROOT=" + dir.string(), "LD_LIBRARY_PATH=" + tool.folder});
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_EQ(Line(run, "udev rule").compare(0, user.size(), user), 0) << Line(run, "udev rule");
        if (geteuid() != 0) continue;
        const std::string root =
            c.grants ? user : "warn udev rule: " + detail + (whole ? asRoot + ". Fix: " + c.fix : "");
        const ToolRun privileged = Doctor();
        EXPECT_EQ(privileged.exitCode, 0) << privileged.out;
        EXPECT_EQ(Line(privileged, "udev rule").compare(0, root.size(), root), 0)
            << Line(privileged, "udev rule");
    }
}

// A bound driver gives a warning, which leaves the exit code at 0. The answered temp check shows
// that the connection worked in spite of it.
TEST_F(DoctorSystem, ABoundKernelDriverIsToldAndTheDeviceStillConnects) {
    PackagedRule();
    halvo_emu::DeviceShape shape;
    shape.kernelDriver = true;
    emulator.Add(shape);
    const ToolRun run = Doctor();
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(
        Line(run, "1-1 kernel driver"),
        "warn 1-1 kernel driver: a kernel driver is bound to interface 0. Fix: none needed: the library "
        "detaches it when it connects; to unbind it for good: echo 1-1:1.0 | sudo tee "
        "/sys/bus/usb/devices/1-1:1.0/driver/unbind");
    EXPECT_EQ(Line(run, "device 0 temp").compare(0, 24, "ok   device 0 temp: repl"), 0) << run.out;
}

// The test process itself plays the other program, by connecting through the library before the
// tool starts.
TEST_F(DoctorSystem, AnotherProgramHoldingTheDeviceIsNamed) {
    PackagedRule();
    emulator.Add();
    // The platform is declared before the device that is built on it, so it is destroyed after it.
    HalvoInterface::platform::LibusbPlatform platform(std::chrono::milliseconds(200));
    HalvoInterface::HalvoDevice holder(platform);
    std::uint8_t status = 0;
    // If nothing holds the interface there is nothing for the tool to name, so the test ends here
    // on failure.
    ASSERT_TRUE(holder.ConnectDevice(0, &status));
    const ToolRun run = Doctor();
    EXPECT_EQ(run.exitCode, 1);
    // The expected process id is the test's own. Linux keeps at most 15 characters of a process
    // name, hence the cut "halvo_cli_docto"; renaming the test program changes this text.
    EXPECT_TRUE(
        std::regex_match(Line(run, "1-1 other programs"),
                         std::regex(R"(FAIL 1-1 other programs: another program holds interface 0 \(pid )" +
                                    std::to_string(getpid()) + R"( halvo_cli_docto\)\. Fix: close it .*)")))
        << run.out;
    EXPECT_EQ(Line(run, "device 0 connect").compare(0, 28, "FAIL device 0 connect: busy "), 0) << run.out;
    // The device must stay held until the tool has finished, so it is released only here.
    holder.DisconnectDevice();
}

TEST_F(DoctorSystem, ANodeTheUserCannotOpenFailsWithTheFix) {
    PackagedRule();
    const halvo_emu::EmulatedDevice& device = emulator.Add();
    emulator.OpenTestbedToOtherUsers();  // its nodes closed to all but root
    // The tool and the rule folders both lie below this folder, so the other user must be able to
    // pass through it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                          std::filesystem::perms::others_read |
                                          std::filesystem::perms::others_exec);
    const StagedTool tool(dir / "tool");
    // The two variables serve different readers: the first tells doctor where the rules are, the
    // second tells the loader where the copied library is.
    const ToolRun run = RunToolUnprivileged(
        tool.program, {"doctor"}, {"HALVO_DOCTOR_ROOT=" + dir.string(), "LD_LIBRARY_PATH=" + tool.folder});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(Line(run, "1-1 node"),
              "FAIL 1-1 node: " + device.NodePath() +
                  " (c--------- group root): you cannot open it for reading and writing. "
                  "Fix: plug the device in again so that the udev rule applies (or sudo "
                  "udevadm trigger)");
    // Looking for a kernel driver requires opening the device. Since that is refused, the check
    // warns that it was not made, rather than adding another failure with the same cause.
    EXPECT_EQ(Line(run, "1-1 kernel driver"),
              "warn 1-1 kernel driver: not checked: the device cannot be opened (LIBUSB_ERROR_ACCESS). Fix: "
              "fix the "
              "node's permissions first");
    EXPECT_EQ(Line(run, "device 0 connect").compare(0, 38, "FAIL device 0 connect: access denied ("), 0)
        << run.out;
}

}  // namespace
