// The tracer's lines for every way a transfer ends, and traces read back for replay: what
// one session recorded, a simulated device answers the same way.
#include "support/SimFixture.h"

#include <HalvoInterface/platform/SimProfile.h>
#include <HalvoInterface/platform/TracingPlatform.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using namespace halvo_test;
using HalvoInterface::platform::ParseSimTrace;
using HalvoInterface::platform::SimScriptedReply;
using HalvoInterface::platform::SimTraceResult;
using HalvoInterface::platform::TracingPlatform;

namespace {

constexpr std::chrono::milliseconds kTimeout(40);

std::string Zeros(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += " 00";
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A device object on a traced simulated platform.
struct TracedBench {
    explicit TracedBench(const SimDeviceConfig& config = SimDeviceConfig())
        : sim(config), tracer(sim, out), device(tracer) {
        sim.SetTimeout(kTimeout);
    }
    bool Connect() {
        std::uint8_t status = 0;
        return device.ConnectDevice(0, &status);
    }
    // The lines after the connection's four.
    std::vector<std::string> After() {
        std::vector<std::string> lines = Lines(out.str());
        return std::vector<std::string>(lines.begin() + 4, lines.end());
    }

    SimPlatform sim;
    std::ostringstream out;
    TracingPlatform tracer;
    HalvoDevice device;
};

TEST(Tracing, ConnectionAndCommandAreTracedByteForByte) {
    TracedBench bench;
    ASSERT_TRUE(bench.Connect());
    std::uint8_t protect = 0;
    ASSERT_TRUE(bench.device.SetMainValue(-2, false, &protect));
    EXPECT_EQ(Lines(bench.out.str()), (std::vector<std::string>{
                                          "> 20" + Zeros(63),
                                          "< 21 93 01 03 02 00 02" + Zeros(57),
                                          "> 24" + Zeros(63),
                                          "< 25 78 56 34 12 05 00 00 00 64 00 00 00" + Zeros(51),
                                          "> d0 ff ff ff fe 00 00" + Zeros(57),
                                          "< d1" + Zeros(63),
                                      }));
}

TEST(Tracing, EachWayAReadEndsHasItsLine) {
    struct Case {
        const char* what;
        std::function<void(SimDeviceConfig&)> configure;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"short", [](SimDeviceConfig& c) { c.shortReplies[0xD6] = 2; }, {"> d6" + Zeros(63), "< d7 10"}},
        {"empty", [](SimDeviceConfig& c) { c.shortReplies[0xD6] = 0; }, {"> d6" + Zeros(63), "<"}},
        {"silent", [](SimDeviceConfig& c) { c.silent.insert(0xD6); }, {"> d6" + Zeros(63), "< timeout"}},
        {"fault",
         [](SimDeviceConfig& c) { c.accessViolation.insert(0xD6); },
         {"> d6" + Zeros(63), "< fault"}},
        {"unplugged", [](SimDeviceConfig& c) { c.faults.unplugAfter = 2; }, {"> d6" + Zeros(63), "< gone"}},
    };
    for (const Case& c : cases) {
        SimDeviceConfig config;
        c.configure(config);
        TracedBench bench(config);
        ASSERT_TRUE(bench.Connect()) << c.what;
        std::int32_t t1 = 0, t2 = 0, t3 = 0;
        bench.device.GetTemperature(&t1, &t2, &t3);
        EXPECT_EQ(bench.After(), c.lines) << c.what;
    }
}

// A reply that came after its read gave up is discarded by the resync before the next
// command, and the trace shows the resync with it.
TEST(Tracing, DiscardedLateReplyIsTracedAsStale) {
    SimDeviceConfig config;
    config.replyDelay[0xD6] = std::chrono::milliseconds(250);  // far past the time-out, even under load
    TracedBench bench(config);
    ASSERT_TRUE(bench.Connect());
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    EXPECT_FALSE(bench.device.GetTemperature(&t1, &t2, &t3));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(bench.device.DeviceON());
    EXPECT_EQ(bench.After(), (std::vector<std::string>{"> d6" + Zeros(63), "< timeout", "> 24" + Zeros(63),
                                                       "< stale d7 10 27 ff ff 00 00 01" + Zeros(56),
                                                       "< 25 78 56 34 12 05 00 00 00 64" + Zeros(54),
                                                       "> d8 01" + Zeros(62), "< d9" + Zeros(63)}));
}

TEST(TraceReplay, WhatOneSessionRecordedAnotherDeviceAnswers) {
    SimDeviceConfig recorded;
    recorded.line = 0x94;
    recorded.id = 7;
    recorded.temperatures = {{1, 2, 3}};
    recorded.silent.insert(0xD2);
    TracedBench bench(recorded);
    ASSERT_TRUE(bench.Connect());
    std::int32_t t1 = 0, t2 = 0, t3 = 0, value = 0;
    bool set = false;
    std::uint8_t protect = 0;
    ASSERT_TRUE(bench.device.GetTemperature(&t1, &t2, &t3));
    ASSERT_FALSE(bench.device.GetWriteValue(&value, &set, &protect));

    const SimTraceResult trace = ParseSimTrace(bench.out.str());
    ASSERT_TRUE(trace.ok) << trace.error;
    SimDeviceConfig replaying;
    replaying.replayActive = true;
    replaying.replay = trace.replies;
    SimBench replay(replaying);
    ASSERT_TRUE(replay.Connect());
    EXPECT_EQ(replay.device.GetDeviceLine(), "BASIC");
    EXPECT_EQ(replay.device.GetDeviceID(), "7");
    t1 = t2 = t3 = 0;
    EXPECT_TRUE(replay.device.GetTemperature(&t1, &t2, &t3));
    EXPECT_EQ(std::vector<int>({t1, t2, t3}), std::vector<int>({1, 2, 3}));
    EXPECT_FALSE(replay.device.GetWriteValue(&value, &set, &protect));  // recorded as a time-out
    EXPECT_FALSE(replay.device.GetTemperature(&t1, &t2, &t3));          // used up
}

TEST(TraceReplay, ReadsEveryLineKind) {
    const SimTraceResult trace = ParseSimTrace(
        "> 20 00\r\n< 21 93 01\r\n"
        "\n"
        "> d6\n< timeout\n> d6\n< error\n> d6\n< fault\n> d6\n<\n> d6\n< stale d7 01\n< d7 05\n"
        "> d8 01\n");  // a command whose read left no line
    ASSERT_TRUE(trace.ok) << trace.error;
    ASSERT_EQ(trace.replies.size(), 2u);
    ASSERT_EQ(trace.replies.at(0x20).size(), 1u);
    EXPECT_EQ(trace.replies.at(0x20)[0].bytes, (std::vector<std::uint8_t>{0x21, 0x93, 0x01}));
    const std::vector<SimScriptedReply>& readings = trace.replies.at(0xD6);
    ASSERT_EQ(readings.size(), 5u);
    EXPECT_EQ(readings[0].kind, SimScriptedReply::NoReply);
    EXPECT_EQ(readings[1].kind, SimScriptedReply::NoReply);
    EXPECT_EQ(readings[2].kind, SimScriptedReply::Fault);
    EXPECT_EQ(readings[3].kind, SimScriptedReply::Bytes);
    EXPECT_TRUE(readings[3].bytes.empty());
    EXPECT_EQ(readings[4].bytes, (std::vector<std::uint8_t>{0xD7, 0x05}));
}

TEST(TraceReplay, BadLinesAreNamed) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"< 21 93\n", "line 1: a reply without a command before it"},
        {"> 20\n< 21\n< 21\n", "line 3: a reply without a command before it"},
        {"> 20\nhello\n", "line 2: neither a command (\"> \") nor a reply (\"< \")"},
        {">\n", "line 1: a command line must be \"> \" and 1 to 64 hex bytes"},
        {"> 2g\n", "line 1: a command line must be \"> \" and 1 to 64 hex bytes"},
        {"> 20\n<21\n",
         "line 2: a reply must be \"< \" and at most 64 hex bytes, or timeout, error, halted, gone, fault or "
         "stale"},
        {"> 20\n< later\n",
         "line 2: a reply must be \"< \" and at most 64 hex bytes, or timeout, error, halted, gone, fault or "
         "stale"},
    };
    for (const Case& c : cases) {
        const SimTraceResult trace = ParseSimTrace(c.text);
        EXPECT_FALSE(trace.ok) << c.text;
        EXPECT_EQ(trace.error, c.error) << c.text;
        EXPECT_TRUE(trace.replies.empty());
    }
    std::string tooLong = "> 20";
    for (int i = 0; i < 64; ++i) tooLong += " 00";
    EXPECT_FALSE(ParseSimTrace(tooLong).ok);
}

}  // namespace
