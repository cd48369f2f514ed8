// Why a command failed, wherever the tool shows it: the one line on standard error, the
// "error" object of --json, the monitor's CSV column and JSONL object, the shell. Each reason
// comes from a simulated device whose profile rehearses it.
#include "CliFixture.h"

#include <regex>

using namespace halvo_cli_test;

namespace {

struct FailureCase {
    const char* name;
    std::string device;  // the profile's one device
    std::string error;   // the error object, as --json prints it
};

const std::string kTimeout =
    R"({"kind":"timeout","after_ms":30,"message":"no reply within 30 ms: check that the device is powered and )"
    R"(connected, or allow a longer time-out; --timeout MS sets it, --trace=FILE shows the packets"})";

const FailureCase kFailures[] = {
    {"Silent", R"({"silent":["0xD6"]})", kTimeout},
    {"LateReply", R"({"delay":{"0xD6":1500}})", kTimeout},
    {"WrongReplyCode", R"({"replies":{"0xD6":"d9"}})",
     R"({"kind":"wrong_reply_code","code":"0xD9","message":"wrong reply code 0xD9: the device answered another )"
     R"(command (a late reply); retry the command; --trace=FILE shows the packets"})"},
    {"EmptyReply", R"({"short":{"0xD6":0}})",
     R"({"kind":"short_reply","bytes":0,"message":"short reply (0 bytes): the device sent no reply code; retry, )"
     R"(and check the cable if it persists; --trace=FILE shows the packets"})"},
    {"Unplugged", R"({"faults":{"unplug_after":2}})",
     R"({"kind":"device_gone","message":"the device is gone: check the cable and the power, then connect again; )"
     R"(halvoctl list shows the devices present"})"},
    {"HaltedPipe", R"({"stall":["0xD6"]})",
     R"({"kind":"pipe_halted","message":"the device halted the pipe: it has been cleared, retry the command; )"
     R"(--trace=FILE shows the packets"})"},
    {"AccessViolation", R"({"faults":{"access_violation":["0xD6"]}})",
     R"({"kind":"access_violation","message":"the USB driver faulted inside the transfer: reinstall the device's )"
     R"(driver"})"},
};

class Failures : public CliTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // halvoctl --sim=PROFILE --timeout 30 ARGS...
    ToolRun Run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {Profile(R"({"devices":[)" + GetParam().device + "]}"), "--timeout",
                                        "30"};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(all);
    }
};

TEST_P(Failures, EverySurfaceSaysWhy) {
    const json error = json::parse(GetParam().error);
    const std::string line = "halvoctl: temp: " + error["message"].get<std::string>();

    const ToolRun human = Run({"temp"});
    EXPECT_EQ(human.exitCode, 1);
    EXPECT_EQ(human.out, "");
    EXPECT_EQ(human.ErrLines(), std::vector<std::string>{line});

    const ToolRun structured = Run({"--json", "temp"});
    EXPECT_EQ(structured.exitCode, 1);
    EXPECT_EQ(structured.out, R"({"ok":false,"error":)" + GetParam().error + "}\n");  // keys in this order
    EXPECT_EQ(structured.ErrLines(), std::vector<std::string>{line});

    // The monitor's one reading failed with the same reason: every reading failed, exit 1.
    const ToolRun csv = Run({"monitor", "--count", "1", "--format", "csv"});
    EXPECT_EQ(csv.exitCode, 1);
    const std::vector<std::string> rows = csv.OutLines();
    ASSERT_EQ(rows.size(), 2u) << csv.out;
    EXPECT_EQ(rows[0], "time,ok,t1,t2,t3,input,error");
    EXPECT_TRUE(
        std::regex_match(rows[1], std::regex(R"([-0-9T:.]+Z,false,,,,,)" + error["kind"].get<std::string>())))
        << rows[1];

    const ToolRun jsonl = Run({"monitor", "--count", "1", "--format", "jsonl"});
    EXPECT_EQ(jsonl.exitCode, 1);
    const std::vector<std::string> records = jsonl.OutLines();
    ASSERT_EQ(records.size(), 1u) << jsonl.out;
    const std::string tail = R"(","ok":false,"error":)" + GetParam().error + "}";
    ASSERT_GT(records[0].size(), tail.size());
    EXPECT_EQ(records[0].substr(records[0].size() - tail.size()), tail);
    EXPECT_EQ(json::parse(records[0]).size(), 3u);  // time, ok, error
}

INSTANTIATE_TEST_SUITE_P(EachReason, Failures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(CliTest, TheMonitorShowsTheErrorOnceTheDeviceFallsSilent) {
    // Connecting takes two commands and a reading two: the second reading gets no reply.
    const std::string profile = Profile(R"({"devices":[{"faults":{"silent_after":4}}]})");
    const ToolRun csv = RunTool(
        {profile, "--timeout", "30", "monitor", "--count", "3", "--interval", "1", "--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0);
    const std::vector<std::string> rows = csv.OutLines();
    ASSERT_EQ(rows.size(), 4u) << csv.out;
    EXPECT_TRUE(std::regex_match(rows[1], std::regex(R"([-0-9T:.]+Z,true,10000,65535,0,true,)"))) << rows[1];
    EXPECT_TRUE(std::regex_match(rows[2], std::regex(R"([-0-9T:.]+Z,false,,,,,timeout)"))) << rows[2];
    // Out of step since: the resync before the next reading gets no answer either.
    EXPECT_TRUE(std::regex_match(rows[3], std::regex(R"([-0-9T:.]+Z,false,,,,,out_of_step)"))) << rows[3];

    const ToolRun table = RunTool({profile, "--timeout", "30", "monitor", "--count", "2", "--interval", "1"});
    ASSERT_EQ(table.OutLines().size(), 3u) << table.out;
    EXPECT_NE(table.OutLines()[1].find("10000  65535      0  on"), std::string::npos) << table.out;
    EXPECT_NE(table.OutLines()[2].find("-      -      -  no reply within 30 ms"), std::string::npos)
        << table.out;
    EXPECT_EQ(table.err, "");
}

TEST_F(CliTest, TheShellSaysWhyEachCommandFailed) {
    const std::string profile = Profile(R"({"devices":[{"silent":["0xD6"]}]})");
    const std::string input = "temp\non\ndisconnect\ndisconnect\n";
    const ToolRun structured = RunTool({profile, "--timeout", "30", "--json", "shell"}, input);
    EXPECT_EQ(structured.exitCode, 1);  // the first failure's, the temp's
    const std::string nothing =
        R"({"ok":false,"error":{"kind":"not_connected","message":"nothing is connected"}})";
    EXPECT_EQ(structured.OutLines(), (std::vector<std::string>{R"({"ok":false,"error":)" + kTimeout + "}",
                                                               R"({"ok":true})", R"({"ok":true})", nothing}));

    const ToolRun human = RunTool({profile, "--timeout", "30", "shell"}, input);
    const std::string timedOut = json::parse(kTimeout)["message"].get<std::string>();
    EXPECT_EQ(human.ErrLines(),
              (std::vector<std::string>{"halvoctl: line 1: temp: " + timedOut,
                                        "halvoctl: line 4: disconnect: nothing is connected"}));
}

TEST_F(CliTest, ARestartWhoseReleaseFailsSaysSo) {
    const ToolRun run =
        RunTool({Profile(R"({"devices":[{"faults":{"close":"fail"}}]})"), "--json", "restart"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              R"({"ok":false,"error":{"kind":"release_failed","message":"the device accepted the restart, )"
              R"(but could not be released: disconnect to retry"}})"
              "\n");
}

}  // namespace
