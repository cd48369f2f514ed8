// Usage and input errors: exit 2 and one plain line on standard error, never JSON.
#include "CliFixture.h"

using namespace halvo_cli_test;

namespace {

// The checks shared by both tables in this file. `part` may stand anywhere in the error line, so a
// row quotes only the words that matter to it. The ASSERT returns from this function alone, so the
// caller's loop still goes on to its next row.
void ExpectUsageError(const ToolRun& run, const std::string& part) {
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // Exactly one line is required: a usage text or a second message after the error would fail
    // here.
    ASSERT_EQ(run.ErrLines().size(), 1u) << run.err;
    // The prefix "halvoctl: " is 10 characters long, and compare gives 0 only if the text starts
    // with it.
    EXPECT_EQ(run.err.compare(0, 10, "halvoctl: "), 0) << run.err;
    EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
}

TEST_F(CliTest, BadArgumentsAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string part;
    };
    // Many numbers sit just outside a limit: 60001 follows the largest time-out of 60000,
    // 4294967296 is 2^32, and 2147483648 and -2147483649 are one beyond each end of a 32-bit
    // signed number. 0x80000000 is 2147483648 again, so hex input must be refused too and not wrap
    // to a negative value.
    const Case cases[] = {
        {{"--sim"}, "a command is required"},
        {{"--sim", "bogus"}, "unknown command \"bogus\""},
        {{"--sim", "profile.json", "info"}, "profile.json"},  // a profile only as --sim=FILE
        {{"--sim", "info", "extra"}, "extra"},
        {{"--device", "1", "--id", "2", "info"}, "excludes"},
        {{"--sim", "--device", "abc", "info"}, "--device"},
        {{"--id", "-1", "info"}, "not an identification number"},
        {{"--id", "4294967296", "info"}, "not an identification number"},
        {{"--timeout", "0", "info"}, "--timeout"},
        {{"--timeout", "60001", "info"}, "--timeout"},
        {{"--timeout", "abc", "info"}, "--timeout"},
        {{"--sim", "--json", "set", "2147483648"}, "not a 32-bit signed number"},
        {{"--sim", "set", "-2147483649"}, "not a 32-bit signed number"},
        {{"--sim", "set", "0x80000000"}, "not a 32-bit signed number"},
        {{"--sim", "set", "12abc"}, "not a 32-bit signed number"},
        {{"--sim", "set"}, "VALUE"},
        {{"--sim", "protect", "maybe"}, "STATE"},
        {{"--sim", "restart", "--wait", "0"}, "--wait"},
        {{"--sim", "monitor", "--format", "xml"}, "--format"},
        {{"--sim", "monitor", "--count", "0"}, "--count"},
        {{"--sim", "monitor", "--interval", "0"}, "--interval"},
        {{"--sim", "--bogus", "info"}, "--bogus"},
        {{"--sim=/nonexistent/profile.json", "info"}, "the profile /nonexistent/profile.json does not exist"},
        {{"--sim", "--trace=/nonexistent/dir/x.trace", "info"}, "its folder /nonexistent/dir does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ExpectUsageError(RunTool(c.args), c.part);
    }
}

TEST_F(CliTest, HelpExitsZero) {
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Fixes the spelling of the option in the help, where the brackets show that the profile is
    // optional and follows an equals sign.
    EXPECT_NE(run.out.find("--sim[=PROFILE.json]"), std::string::npos);
    EXPECT_NE(run.out.find("monitor"), std::string::npos);
}

// Each bad profile names the key at fault.
TEST_F(CliTest, BadProfilesNameTheKey) {
    // `text` is the whole content of a profile, and `part` the start or middle of the message it
    // must cause.
    struct Case {
        std::string text;
        std::string part;
    };
    // The paths in the messages count from 0, so an error in the second device reads devices[1].
    // Limits are probed one step outside, as with 256 for a range of 0 to 255 and 65 for 0 to 64.
    // The last two rows use a reply code, one above its command (0xD7 for 0xD6, 0x21 for 0x20),
    // where a command code belongs.
    const Case cases[] = {
        {R"({"devices":[{)", "not valid JSON"},
        {"", "not valid JSON"},
        {R"([])", "must be a JSON object"},
        {R"({"device":[]})", "device: unknown key"},
        {R"({"devices":[{"infos":{}}]})", "devices[0].infos: unknown key"},
        {R"({"devices":[{"info":{"line":256}}]})", "devices[0].info.line: 256 is out of range (0 to 255)"},
        {R"({"devices":[{},{"param":{"id":4294967296}}]})",
         "devices[1].param.id: 4294967296 is out of range"},
        {R"({"devices":[{"temperatures":[1,2]}]})", "devices[0].temperatures: must be an array of three"},
        {R"({"devices":[{"temperatures":[1,2,65536]}]})",
         "devices[0].temperatures[2]: 65536 is out of range"},
        {R"({"devices":[{"protect":-1}]})", "devices[0].protect: -1 is out of range"},
        {R"({"devices":[{"protect":1.5}]})", "devices[0].protect: 1.5 is not a whole number"},
        {R"({"devices":[{"input":1}]})", "devices[0].input: must be true or false"},
        {R"({"devices":[{"replies":{"0x20":""}}]})", "devices[0].replies.0x20: must be 1 to 64 hex bytes"},
        {R"({"devices":[{"replies":{"0x20":"21 9g"}}]})",
         "devices[0].replies.0x20: must be 1 to 64 hex bytes"},
        {R"({"devices":[{"replies":{"20":"21"}}]})", "devices[0].replies.20: not a command code"},
        {R"({"devices":[{"silent":["0x100"]}]})", "devices[0].silent[0]: not a command code"},
        {R"({"devices":[{"short":{"0x24":65}}]})", "devices[0].short.0x24: 65 is out of range (0 to 64)"},
        {R"({"devices":[{"restart_delay_ms":3600001}]})",
         "devices[0].restart_delay_ms: 3600001 is out of range"},
        {R"({"devices":[{"faults":{"open":"sometimes"}}]})", "devices[0].faults.open: must be \"fail\""},
        {R"({"devices":[{"faults":{"close":"boom"}}]})",
         "devices[0].faults.close: must be \"fail\" or \"access_violation\""},
        {R"({"devices":[{"faults":{"unplug_after":-3}}]})",
         "devices[0].faults.unplug_after: -3 is out of range"},
        {R"({"devices":[{"faults":{"reboot":"fail"}}]})", "devices[0].faults.reboot: unknown key"},
        {R"({"devices":[{"replay":"missing.trace"}]})", "missing.trace does not exist"},
        {R"({"devices":[{"silent":["0xD7"]}]})",
         "devices[0].silent[0]: 0xD7 is the reply code of command 0xD6, never sent to the device: write "
         "\"0xD6\""},
        {R"({"devices":[{"delay":{"0x21":10}}]})",
         "devices[0].delay.0x21: 0x21 is the reply code of command 0x20"},
    };
    for (const Case& c : cases) {
        // The profile text itself labels a failure; for the row with an empty profile the label is
        // empty too.
        SCOPED_TRACE(c.text);
        // Each run asks for --json, yet ExpectUsageError demands an empty standard output and a
        // plain error line. So a profile error must be reported the same way whatever output
        // format was chosen.
        ExpectUsageError(RunTool({Profile(c.text), "--json", "info"}), c.part);
    }
}

}  // namespace
