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

// Both halves use the same emulator: first nothing is plugged in, then a device of the right
// vendor but the wrong product. The two need different advice, so each has its own line.
TEST_F(DoctorSystem, NoDeviceOrAnotherProductFailsWithTheFix) {
    PackagedRule();
    const ToolRun none = Doctor();
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(
        Line(none, "USB devices"),
        "FAIL USB devices: no device of vendor 04D8 is present. Fix: plug the device in and check its cable "
        "and power (lsusb should list 04d8:00df)");
    // The count 46 is the length of the text beside it. Change both together, or the comparison
    // fails even when the line is right.
    EXPECT_EQ(Line(none, "devices").compare(0, 46, "FAIL devices: the library finds no device. Fix"), 0);

    halvo_emu::DeviceShape other;
    other.product = 0x00E0;
    emulator.Add(other);
    const ToolRun run = Doctor();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        Line(run, "USB devices"),
        "FAIL USB devices: vendor 04D8: 1-1 04D8:00E0, but none is product 00DF. Fix: this library drives "
        "04D8:00DF only: plug that device in");
}

// The device stays healthy throughout and only the rule file changes, so the rule alone decides
// the exit code.
TEST_F(DoctorSystem, EachRuleThatCannotGrantAccessSaysWhy) {
    emulator.Add();
    const std::string folder = (dir / "etc/udev/rules.d").string();
    // This is the half of a rule that names the device; the rows add different grants to it, or
    // none.
    const std::string match = R"(SUBSYSTEM=="usb", ATTR{idVendor}=="04d8", ATTR{idProduct}=="00df")";
    struct Case {
        std::string file;
        std::string text;
        std::string line;  // "F" stands for the rule's file
    };
    // The rows go from no rule, through a commented-out one, a tag set too late, an unknown group
    // and a missing grant, to a rule that works. The late tag comes from the file name: udev reads
    // rules in name order, and 80 sorts after 73.
    const Case cases[] = {
        {"", "",
         "FAIL udev rule: no rule names 04d8:00df (looked in " + folder + ", " + dir.string() +
             "/run/udev/rules.d, " + dir.string() + "/usr/lib/udev/rules.d, " + dir.string() +
             "/lib/udev/rules.d). Fix: install it: sudo cp packaging/linux/70-halvo.rules "
             "/etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger, then plug "
             "the device in again (the rule is packaging/linux/70-halvo.rules in the source)"},
        {"70-halvo.rules", "# " + match + ", TAG+=\"uaccess\"\n", "FAIL udev rule: no rule names"},
        {"80-halvo.rules", match + ", TAG+=\"uaccess\"\n",
         "FAIL udev rule: F tags uaccess, but is read after 73-seat-late.rules, which applies it. Fix: "
         "rename it"},
        {"70-halvo.rules", match + ", GROUP=\"halvo-no-such-group\"\n",
         "FAIL udev rule: F gives group halvo-no-such-group access, but there is no such group. Fix: sudo "
         "groupadd "
         "halvo-no-such-group"},
        {"70-halvo.rules", match + "\n",
         "FAIL udev rule: F names the device but grants nothing (no TAG+=\"uaccess\", GROUP= or MODE=). Fix: "
         "use "
         "the rule packaging/linux/70-halvo.rules"},
        {"70-halvo.rules", match + ", MODE=\"0666\"\n", "ok   udev rule: F sets mode 0666"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.text);
        // Without emptying the folder, the file of an earlier row would still be found, such as
        // 80-halvo.rules while a 70-halvo.rules row is tested.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (!c.file.empty()) Rule(c.file, c.text);
        const ToolRun run = Doctor();
        // The first letter of the expected line gives the exit code: F of FAIL means 1, the o of
        // ok means 0.
        EXPECT_EQ(run.exitCode, c.line[0] == 'F' ? 1 : 0) << run.out;
        std::string expected = c.line;
        // The spaces around F keep the search from hitting the F of FAIL. One character is
        // replaced, so "rule: F tags" becomes "rule: FOLDER/80-halvo.rules tags". A row without
        // the placeholder is compared as it stands.
        const std::size_t at = expected.find(" F ");
        if (at != std::string::npos) expected.replace(at + 1, 1, folder + "/" + c.file);
        EXPECT_EQ(Line(run, "udev rule").compare(0, expected.size(), expected), 0) << Line(run, "udev rule");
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
