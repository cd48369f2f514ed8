// Every command's bytes on the wire and every reply example, byte for byte.
#include "support/SimFixture.h"

#include <gtest/gtest.h>

using namespace halvo_test;

namespace {

// One reply to command 0x20 and the identity texts it must produce. The reply is hex text with its
// code byte first; summary is the other five texts joined by single spaces, in the order line,
// name, form, type, version.
struct InfoCase {
    const char* reply;
    const char* line;
    const char* name;
    const char* form;
    const char* type;
    const char* version;
    const char* summary;
};

class DeviceInfoReply : public ::testing::TestWithParam<InfoCase> {};

// The reply is installed before Connect because connecting is what requests and decodes the device
// information. Installed later, it would leave the default identity in place.
TEST_P(DeviceInfoReply, FillsTheIdentityTexts) {
    SimBench bench;
    Reply(bench.dev(), 0x20, GetParam().reply);
    // Starting at 0xFF makes a status of 0 prove that the call wrote it.
    std::uint8_t status = 0xFF;
    // A failed connection stops the test here, so the text comparisons below don't bury the real
    // cause under more failures.
    ASSERT_TRUE(bench.Connect(&status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bench.device.GetDeviceLine(), GetParam().line);
    EXPECT_EQ(bench.device.GetDeviceName(), GetParam().name);
    EXPECT_EQ(bench.device.GetDeviceForm(), GetParam().form);
    EXPECT_EQ(bench.device.GetDeviceType(), GetParam().type);
    EXPECT_EQ(bench.device.GetDeviceVersion(), GetParam().version);
    EXPECT_EQ(bench.device.GetDeviceConnect(), GetParam().summary);
}

INSTANTIATE_TEST_SUITE_P(Examples, DeviceInfoReply,
                         ::testing::Values(InfoCase{"21 93 01 03 02 00 02", "PROFI", "Inductance", "FULL",
                                                    "HP", "1.03", "PROFI Inductance FULL HP 1.03"},
                                           InfoCase{"21 94 02 0A 07 09 C8", "BASIC", "Other", "ANY", "NA",
                                                    "2.10", "BASIC Other ANY NA 2.10"},
                                           // Versions: the minor part shows at least two digits.
                                           InfoCase{"21 93 01 00 00 01 00", "PROFI", "Resistance", "LITE",
                                                    "ST", "1.00", "PROFI Resistance LITE ST 1.00"},
                                           InfoCase{"21 93 01 09 00 00 00", "PROFI", "Resistance", "FULL",
                                                    "ST", "1.09", "PROFI Resistance FULL ST 1.09"},
                                           InfoCase{"21 93 01 0A 00 00 00", "PROFI", "Resistance", "FULL",
                                                    "ST", "1.10", "PROFI Resistance FULL ST 1.10"},
                                           InfoCase{"21 93 02 0F 01 02 01", "PROFI", "Capacitance", "ANY",
                                                    "PW", "2.15", "PROFI Capacitance ANY PW 2.15"},
                                           InfoCase{"21 94 03 64 03 FF 03", "BASIC", "Other", "ANY", "XW",
                                                    "3.100", "BASIC Other ANY XW 3.100"},
                                           InfoCase{"21 94 FF FF FF FF 04", "BASIC", "Other", "ANY", "NA",
                                                    "255.255", "BASIC Other ANY NA 255.255"}));

// A device-information reply that is not valid changes nothing and fails the connection.
TEST(DeviceInfoRejected, InvalidLineOrWrongCodeFailsWithStatusFive) {
    // The first two replies have the right code but a line byte that is neither 93 nor 94. The
    // last two have a good line byte under the wrong code: 20 repeats the command and 25 belongs
    // to the parameter reply.
    for (const char* reply : {"21 95 01 03 02 00 02", "21 00 01 03", "20 93 01 03 02 00 02", "25 93 01 03"}) {
        // A new bench for each reply keeps the result of one from hiding the result of the next.
        SimBench bench;
        Reply(bench.dev(), 0x20, reply);
        std::uint8_t status = 0xFF;
        EXPECT_FALSE(bench.Connect(&status)) << reply;
        EXPECT_EQ(status, 5) << reply;
        EXPECT_TRUE(IdentityCleared(bench.device)) << reply;
    }
}

TEST(DeviceParamReply, AssemblesLittleEndianCounters) {
    SimBench bench;
    // After the code come three four-byte counters, lowest byte first. 78 56 34 12 is 0x12345678,
    // or 305419896, and 05 00 00 00 is 5. The third is 0x64, or 100, and its text of 2h 46min fits
    // steps of 100 seconds: 10000 seconds are 166 whole minutes.
    Reply(bench.dev(), 0x24, "25 78 56 34 12 05 00 00 00 64 00 00 00");
    ASSERT_TRUE(bench.Connect());
    EXPECT_EQ(bench.device.GetDeviceID(), "305419896");
    EXPECT_EQ(bench.device.GetDeviceBooting(), "5");
    EXPECT_EQ(bench.device.GetDeviceTime(), "2h 46min");
}

TEST(ConnectionBytes, SendsDeviceInformationThenParametersWithNothingElse) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    const auto sent = bench.dev().RecordedCommands();
    // The size is asserted first because the lines below index both entries. It also catches an
    // additional command sent while connecting.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][0], 0x20);
    EXPECT_TRUE(RestIsZero(sent[0], 1));
    EXPECT_EQ(sent[1][0], 0x24);
    EXPECT_TRUE(RestIsZero(sent[1], 1));
}

// One command and the bytes it must send. run is a plain function pointer, so the lambdas in the
// table cannot capture anything; that is why their out-parameters live at namespace scope.
struct SentCase {
    const char* name;
    bool (*run)(HalvoDevice&);
    const char* bytes;  // the defined head of the command; everything after it is 0
};

class CommandSent : public ::testing::TestWithParam<SentCase> {};

TEST_P(CommandSent, WritesExactlyTheDefinedBytes) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    EXPECT_TRUE(GetParam().run(bench.device));
    const auto expected = Bytes(GetParam().bytes);
    // Connecting has already recorded two commands, 0x20 and 0x24, so the one under test is at
    // index 2. If nothing was sent, at() throws and the test fails instead of reading past the
    // end.
    const auto sent = bench.dev().RecordedCommands().at(2);
    // The defined head and the zero tail are checked separately, so leftover bytes from an earlier
    // command would show up as a failure in the tail.
    EXPECT_EQ(Head(sent, expected.size()), expected);
    EXPECT_TRUE(RestIsZero(sent, expected.size()));
}

// Targets for the out-parameters of the captureless lambdas below. Their contents are not checked;
// these cases look at the bytes sent and the returned result.
std::uint8_t g_protect;
std::int32_t g_value, g_t1, g_t2, g_t3;
bool g_set, g_input;

// The main value is sent highest byte first: 0x12345678 goes out as 12 34 56 78, and -2 as FF FF
// FF FE. This is the reverse of the D3 reply, which carries its value lowest byte first. The last
// byte of D0 is the bool argument. Both GetTemperature and GetExternalInput send D6, since one
// reply holds both readings.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CommandSent,
    ::testing::Values(
        SentCase{"DeviceOFF", [](HalvoDevice& d) { return d.DeviceOFF(); }, "D8 00"},
        SentCase{"DeviceON", [](HalvoDevice& d) { return d.DeviceON(); }, "D8 01"},
        SentCase{"DeviceRestart", [](HalvoDevice& d) { return d.DeviceRestart(); }, "D8 02"},
        SentCase{"EnableProtect", [](HalvoDevice& d) { return d.EnableProtect(); }, "D4 01"},
        SentCase{"DisableProtect", [](HalvoDevice& d) { return d.DisableProtect(); }, "D4 00"},
        SentCase{"SetMainValueBigEndianWrite",
                 [](HalvoDevice& d) { return d.SetMainValue(0x12345678, true, &g_protect); },
                 "D0 12 34 56 78 00 01"},
        SentCase{"SetMainValueNegativeNoWrite",
                 [](HalvoDevice& d) { return d.SetMainValue(-2, false, &g_protect); },
                 "D0 FF FF FF FE 00 00"},
        SentCase{"GetWriteValue",
                 [](HalvoDevice& d) { return d.GetWriteValue(&g_value, &g_set, &g_protect); }, "D2"},
        SentCase{"GetTemperature", [](HalvoDevice& d) { return d.GetTemperature(&g_t1, &g_t2, &g_t3); },
                 "D6"},
        SentCase{"GetExternalInput", [](HalvoDevice& d) { return d.GetExternalInput(&g_input); }, "D6"}),
    [](const ::testing::TestParamInfo<SentCase>& info) { return std::string(info.param.name); });

TEST(SetMainValueReply, DeliversTheProtectionState) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    // The protection state is the sixth byte, here 07. The four value bytes are zero although
    // 0x12345678 was sent, and the call must still succeed, so they are not compared with the
    // request.
    Reply(bench.dev(), 0xD0, "D1 00 00 00 00 07");
    std::uint8_t protect = 0;
    EXPECT_TRUE(bench.device.SetMainValue(0x12345678, true, &protect));
    EXPECT_EQ(protect, 7);
}

struct WriteValueCase {
    const char* reply;
    std::int32_t value;
    std::uint8_t protect;
    bool set;
};

class WriteValueReply : public ::testing::TestWithParam<WriteValueCase> {};

TEST_P(WriteValueReply, DecodesValueLeastSignificantFirst) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    Reply(bench.dev(), 0xD2, GetParam().reply);
    std::int32_t value = 0;
    // Each flag starts as the opposite of what is expected, so a call that forgets to write it
    // fails the row.
    bool set = !GetParam().set;
    std::uint8_t protect = 0xEE;
    EXPECT_TRUE(bench.device.GetWriteValue(&value, &set, &protect));
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(protect, GetParam().protect);
    EXPECT_EQ(set, GetParam().set);
}

// FE FF FF FF read lowest byte first is 0xFFFFFFFE, or -2, and 00 00 00 80 is INT32_MIN. The sixth
// byte is the protection state and the seventh the flag, which is true for exactly 1: the second
// row differs from the first by an 02 there and expects false.
INSTANTIATE_TEST_SUITE_P(Examples, WriteValueReply,
                         ::testing::Values(WriteValueCase{"D3 FE FF FF FF 01 01", -2, 1, true},
                                           WriteValueCase{"D3 FE FF FF FF 01 02", -2, 1, false},
                                           WriteValueCase{"D3 12 34 56 78 00 00", 0x78563412, 0, false},
                                           WriteValueCase{"D3 00 00 00 80 FF 01", INT32_MIN, 255, true}));

struct ReadingsCase {
    const char* reply;
    std::int32_t t1, t2, t3;
    bool input;
};

class ReadingsReply : public ::testing::TestWithParam<ReadingsCase> {};

TEST_P(ReadingsReply, DecodeTemperaturesUnsignedAndInputExactlyOne) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    Reply(bench.dev(), 0xD6, GetParam().reply);
    // The temperatures are unsigned 16-bit numbers, so -1 can't be a decoded result and shows a
    // variable that was not written.
    std::int32_t t1 = -1, t2 = -1, t3 = -1;
    bool input = !GetParam().input;
    EXPECT_TRUE(bench.device.GetTemperature(&t1, &t2, &t3));
    EXPECT_EQ(t1, GetParam().t1);
    EXPECT_EQ(t2, GetParam().t2);
    EXPECT_EQ(t3, GetParam().t3);
    EXPECT_TRUE(bench.device.GetExternalInput(&input));
    EXPECT_EQ(input, GetParam().input);
}

// Each temperature takes two bytes, lowest first: 10 27 is 0x2710, or 10000. FF FF must give 65535
// and 00 80 must give 32768, which a signed 16-bit reading would turn into -1 and -32768. The byte
// after them is the input, true for exactly 1.
INSTANTIATE_TEST_SUITE_P(Examples, ReadingsReply,
                         ::testing::Values(ReadingsCase{"D7 10 27 FF FF 00 00 01", 10000, 65535, 0, true},
                                           ReadingsCase{"D7 10 27 FF FF 00 00 02", 10000, 65535, 0, false},
                                           ReadingsCase{"D7 00 80 01 00 FF 7F 00", 32768, 1, 32767, false}));

// A reply carrying another command's code: false, and no out-parameter written.
struct WrongCodeCase {
    const char* name;
    std::uint8_t command;
    const char* reply;
};

class WrongReplyCode : public ::testing::TestWithParam<WrongCodeCase> {};

TEST_P(WrongReplyCode, FailsAndLeavesOutParametersUntouched) {
    SimBench bench;
    ASSERT_TRUE(bench.Connect());
    Reply(bench.dev(), GetParam().command, GetParam().reply);
    // Distinct non-zero values, so that clearing or swapping an out-parameter on failure is
    // noticed as well as filling it.
    std::int32_t a = 11, b = 22, c = 33;
    bool flag = true;
    std::uint8_t protect = 44;
    // Starting at true makes a row whose command has no case in the switch fail, rather than pass
    // without running anything.
    bool result = true;
    switch (GetParam().command) {
        case 0xD8: result = bench.device.DeviceON(); break;
        case 0xD4: result = bench.device.EnableProtect(); break;
        case 0xD0: result = bench.device.SetMainValue(5, true, &protect); break;
        case 0xD2: result = bench.device.GetWriteValue(&a, &flag, &protect); break;
        case 0xD6:
            // Both readers of D6 must reject the reply. The second is reached when the first
            // returns false, and a true from either makes the result true.
            result = bench.device.GetTemperature(&a, &b, &c) || bench.device.GetExternalInput(&flag);
            break;
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 22);
    EXPECT_EQ(c, 33);
    EXPECT_TRUE(flag);
    EXPECT_EQ(protect, 44);
}

// A matching reply has the command's code plus one, such as D1 for D0 and D7 for D6. Several rows
// carry a payload that would decode well under the right code, so the first byte alone has to
// cause the rejection.
INSTANTIATE_TEST_SUITE_P(
    Examples, WrongReplyCode,
    ::testing::Values(WrongCodeCase{"PowerAnsweredWithReadings", 0xD8, "D7"},
                      WrongCodeCase{"ReadingsAnsweredWithPower", 0xD6, "D9 10 27 FF FF 00 00 01"},
                      WrongCodeCase{"ProtectAnsweredWithEcho", 0xD4, "D4"},
                      WrongCodeCase{"SetAnsweredWithReadBack", 0xD0, "D3 00 00 00 00 07"},
                      WrongCodeCase{"ReadBackAnsweredWithSet", 0xD2, "D1 FE FF FF FF 01 01"},
                      WrongCodeCase{"ReadingsAnsweredWithZero", 0xD6, "00 10 27"}),
    [](const ::testing::TestParamInfo<WrongCodeCase>& info) { return std::string(info.param.name); });

}  // namespace
