// The bytes on the wire through libusb: every command as the device receives it, and the
// reply examples as the host decodes them. One exchange is one write and one read.
#include "UsbBench.h"

#include <gtest/gtest.h>

#include <functional>

using namespace halvo_test;

namespace {

// Both strings are hex text that Bytes decodes. The callback must issue exactly one command,
// because the test counts three in all with the two from connecting.
struct WireCase {
    const char* name;
    const char* sent;   // the head of the command; the rest of its 64 bytes is 0
    const char* reply;  // the device's reply (empty: its firmware's own)
    std::function<void(HalvoDevice&)> runAndCheck;
};

class Wire : public ::testing::TestWithParam<WireCase> {};

TEST_P(Wire, SendsExactlyTheCommandAndDecodesTheReply) {
    UsbBench bench;
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    const std::vector<std::uint8_t> reply = Bytes(GetParam().reply);
    // A reply's code is its command's plus one, so the first byte less one names the command to
    // answer: D7 sets the reply to D6. It is set after connecting, so the connect itself runs on
    // the firmware's replies.
    if (!reply.empty()) bench.dev().SetReply(reply[0] - 1, reply);

    GetParam().runAndCheck(c.device);

    const auto commands = bench.dev().Commands();
    // Stops here on a wrong count, since the lines below index the list. Connecting sends 20 and
    // then 24, and the command under test comes third.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], Packet64("20"));
    EXPECT_EQ(commands[1], Packet64("24"));
    EXPECT_EQ(commands[2], Packet64(GetParam().sent));
    // With no fault there is no drain, so each command costs one IN transfer, three in all.
    EXPECT_EQ(bench.dev().InTransfers(), commands.size());
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, Wire,
    ::testing::Values(
        WireCase{"DeviceOFF", "D8 00", "", [](HalvoDevice& d) { EXPECT_TRUE(d.DeviceOFF()); }},
        WireCase{"DeviceON", "D8 01", "", [](HalvoDevice& d) { EXPECT_TRUE(d.DeviceON()); }},
        // The device restarts and goes away: the disconnect still succeeds.
        WireCase{"DeviceRestart", "D8 02", "", [](HalvoDevice& d) { EXPECT_TRUE(d.DeviceRestart()); }},
        WireCase{"EnableProtect", "D4 01", "", [](HalvoDevice& d) { EXPECT_TRUE(d.EnableProtect()); }},
        WireCase{"DisableProtect", "D4 00", "", [](HalvoDevice& d) { EXPECT_TRUE(d.DisableProtect()); }},
        WireCase{"SetMainValueWrite", "D0 12 34 56 78 00 01", "D1 00 00 00 00 07",
                 [](HalvoDevice& d) {
                     // The value goes out high byte first, as 12 34 56 78, and the flag is the
                     // last byte of the head. The 07 that ends the reply comes back unchanged, so
                     // protect is not reduced to 0 or 1.
                     std::uint8_t protect = 0;
                     EXPECT_TRUE(d.SetMainValue(0x12345678, true, &protect));
                     EXPECT_EQ(protect, 7);
                 }},
        WireCase{"SetMainValueNegativeNoWrite", "D0 FF FF FF FE 00 00", "",
                 [](HalvoDevice& d) {
                     // -2 is sent in two's complement as FF FF FF FE. Protect starts at 0xEE, so
                     // the 0 must have been written by the call.
                     std::uint8_t protect = 0xEE;
                     EXPECT_TRUE(d.SetMainValue(-2, false, &protect));
                     EXPECT_EQ(protect, 0);
                 }},
        WireCase{"GetWriteValue", "D2", "D3 FE FF FF FF 01 01",
                 [](HalvoDevice& d) {
                     // The reply's value is low byte first: FE FF FF FF is -2. The set flag
                     // follows it, then protect.
                     std::int32_t value = 0;
                     bool set = false;
                     std::uint8_t protect = 0;
                     EXPECT_TRUE(d.GetWriteValue(&value, &set, &protect));
                     EXPECT_EQ(value, -2);
                     EXPECT_TRUE(set);
                     EXPECT_EQ(protect, 1);
                 }},
        WireCase{"GetWriteValueReplyOrder", "D2", "D3 12 34 56 78 00 02",
                 [](HalvoDevice& d) {
                     // Bytes that differ pin the order down: 12 34 56 78 must read as 0x78563412.
                     // The flag starts true so that the 00 is seen to clear it.
                     std::int32_t value = 0;
                     bool set = true;
                     std::uint8_t protect = 0xEE;
                     EXPECT_TRUE(d.GetWriteValue(&value, &set, &protect));
                     EXPECT_EQ(value, 0x78563412);
                     EXPECT_FALSE(set);
                 }},
        WireCase{"GetTemperature", "D6", "D7 10 27 FF FF 00 00 01",
                 [](HalvoDevice& d) {
                     // Each temperature is two bytes, low byte first and unsigned: 10 27 is
                     // 0x2710, or 10000, and FF FF is 65535, not -1. The third starts at -1 to
                     // show that its 0 was stored.
                     std::int32_t t1 = 0, t2 = 0, t3 = -1;
                     EXPECT_TRUE(d.GetTemperature(&t1, &t2, &t3));
                     EXPECT_EQ(t1, 10000);
                     EXPECT_EQ(t2, 65535);
                     EXPECT_EQ(t3, 0);
                 }},
        WireCase{"GetExternalInput", "D6", "D7 10 27 FF FF 00 00 02",
                 [](HalvoDevice& d) {
                     // Sends the same D6 command as GetTemperature. The reply ends in 02 and the
                     // input still reads false, so a nonzero last byte is not enough to make it
                     // true.
                     bool input = true;
                     EXPECT_TRUE(d.GetExternalInput(&input));
                     EXPECT_FALSE(input);
                 }}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

// The firmware keeps the value it was sent: the command's byte order and the reply's differ.
TEST(Wire, MainValueRoundTripsThroughTheDevice) {
    UsbBench bench;
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    std::uint8_t protect = 0xEE;
    // Turned on first so that the protect value of 1 in both later replies reflects the device's
    // state.
    ASSERT_TRUE(c.device.EnableProtect());
    ASSERT_TRUE(c.device.SetMainValue(0x12345678, true, &protect));
    EXPECT_EQ(protect, 1);
    std::int32_t value = 0;
    bool set = false;
    ASSERT_TRUE(c.device.GetWriteValue(&value, &set, &protect));
    // The value left as 12 34 56 78 and has to come back as 78 56 34 12 to decode to the same
    // number; using one byte order for both directions would give 0x78563412.
    EXPECT_EQ(value, 0x12345678);
    EXPECT_TRUE(set);
    EXPECT_EQ(protect, 1);
}

}  // namespace
