// Connecting through real libusb to emulated devices: which devices are listed and in
// which order, how they are named, how the interface starts, and the identification.
#include "UsbBench.h"

#include <HalvoInterface/platform/DeviceList.h>

#include <gtest/gtest.h>

using namespace halvo_test;
using HalvoInterface::platform::ListDevices;

namespace {

// One pair of raw replies, as hex text, with the identity they must produce. Numbers are
// little-endian: 78 56 34 12 is 0x12345678, which is the id 305419896.
struct IdentifyCase {
    const char* name;
    const char* infoReply;
    const char* paramReply;
    std::vector<std::string> texts;  // name, form, type, summary, line, version
    const char* id;
    const char* booting;
    const char* time;
};

class Identify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, ReplyExamplesFillTheIdentity) {
    UsbBench bench;
    // Both replies must be in place before Connected is built, because the identity is read while
    // connecting; set later, they would leave the texts unchanged.
    bench.dev().SetReply(0x20, Bytes(GetParam().infoReply));
    bench.dev().SetReply(0x24, Bytes(GetParam().paramReply));
    Connected c(*bench.platform);
    ASSERT_TRUE(c.connected);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(IdentityTexts(c.device), GetParam().texts);
    EXPECT_EQ(c.device.GetDeviceID(), GetParam().id);
    EXPECT_EQ(c.device.GetDeviceBooting(), GetParam().booting);
    EXPECT_EQ(c.device.GetDeviceTime(), GetParam().time);
    EXPECT_EQ(bench.platform->LastOpenError(), "");
}

// The second row covers the edges. Version bytes 02 0A give 2.10, so the minor number is printed
// in decimal, and FF FF FF FF must come out as 4294967295, not as a negative id. Both times fit a
// count of 100 seconds: 64 00 00 00 is 100, and 10000 s is 2h 46min.
INSTANTIATE_TEST_SUITE_P(
    Examples, Identify,
    ::testing::Values(IdentifyCase{"ProfiInductance",
                                   "21 93 01 03 02 00 02",
                                   "25 78 56 34 12 05 00 00 00 64 00 00 00",
                                   {"Inductance", "FULL", "HP", "PROFI Inductance FULL HP 1.03", "PROFI",
                                    "1.03"},
                                   "305419896",
                                   "5",
                                   "2h 46min"},
                      IdentifyCase{"BasicOther",
                                   "21 94 02 0A 07 09 C8",
                                   "25 FF FF FF FF 00 00 00 00 E8 03 00 00",
                                   {"Other", "ANY", "NA", "BASIC Other ANY NA 2.10", "BASIC", "2.10"},
                                   "4294967295",
                                   "0",
                                   "27h 46min"}),
    [](const ::testing::TestParamInfo<IdentifyCase>& info) { return std::string(info.param.name); });

// The shape is taken by value, so the caller's copy stays as it was. The id shows later which
// device was opened, and bcdDevice supplies the REV_ part of the hardware id.
DeviceShape WithId(DeviceShape shape, std::uint32_t id, std::uint16_t bcdDevice) {
    shape.identity.id = id;
    shape.bcdDevice = bcdDevice;
    return shape;
}

// The ids 1 to 4 follow the expected sorted order, not the order of plugging in, so index i must
// open the device with id i + 1. The fifth device has another product id and sits at port 5,
// between 4.2 and 10; if it were listed, it would shift the indexes after it.
TEST(Discovery, OrdersByBusThenPortPathAndSelectsByIndex) {
    DeviceShape other = PluggedAt(1, {5});
    other.product = 0x00E0;
    // Added out of order; port 10 sorts after port 3 as a number, not as text.
    UsbBench bench({WithId(PluggedAt(2, {1}), 4, 0x0000), WithId(PluggedAt(1, {10}), 3, 0x1A2B), other,
                    WithId(PluggedAt(1, {4, 2}), 2, 0x0213), WithId(PluggedAt(1, {3}), 1, 0x0100)});

    const auto listed = ListDevices(*bench.platform);
    // This has to be an ASSERT: the loop below indexes two arrays of four entries by the listed
    // size.
    ASSERT_EQ(listed.size(), 4u);
    const char* paths[] = {"usb:1-3", "usb:1-4.2", "usb:1-10", "usb:2-1"};
    const char* revisions[] = {"0100", "0213", "1A2B", "0000"};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].path, paths[i]);
        // The revision is bcdDevice as four hex digits with leading zeros and capital letters:
        // 0x0213 gives REV_0213 and 0x1A2B gives REV_1A2B.
        EXPECT_EQ(listed[i].hardwareId, std::string("USB\\VID_04D8&PID_00DF&REV_") + revisions[i]);
        EXPECT_TRUE(listed[i].matches);
    }
    for (std::int32_t index = 0; index < 4; ++index) {
        Connected c(*bench.platform, index);
        ASSERT_TRUE(c.connected) << index;
        EXPECT_EQ(c.device.GetDeviceID(), std::to_string(index + 1));
    }
    // One past the last index and a negative one are both refused with status 2, the same status
    // as when no device matches at all.
    for (std::int32_t index : {4, -1}) {
        Connected c(*bench.platform, index);
        EXPECT_FALSE(c.connected) << index;
        EXPECT_EQ(c.status, 2) << index;
    }
}

TEST(Discovery, AnotherProductIsNotListed) {
    DeviceShape other;
    other.product = 0x00E0;
    UsbBench bench({other});
    EXPECT_TRUE(ListDevices(*bench.platform).empty());
    Connected c(*bench.platform);
    EXPECT_FALSE(c.connected);
    EXPECT_EQ(c.status, 2);
    // The device is present on the bus, yet it must not have received a single command.
    EXPECT_TRUE(bench.dev().Commands().empty());
}

// One way the interface can be described, and whether a connection can come of it.
struct StartCase {
    const char* name;
    halvo_emu::Transfers transfers;
    bool inEndpoint;
    bool kernelDriver;
    bool connected;  // with status 0 either way
};

class InterfaceStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(InterfaceStart, UsesTheEndpointsTheDeviceDescribes) {
    DeviceShape shape;
    shape.transfers = GetParam().transfers;
    shape.inEndpoint = GetParam().inEndpoint;
    shape.kernelDriver = GetParam().kernelDriver;
    UsbBench bench({shape});
    Connected c(*bench.platform);
    EXPECT_EQ(c.connected, GetParam().connected);
    // Status 0 alone does not mean connected: without an IN endpoint the status is still 0 while
    // the connection fails, so callers need the return value as well.
    EXPECT_EQ(c.status, 0);
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    EXPECT_EQ(c.device.GetTemperature(&t1, &t2, &t3), GetParam().connected);
    // A kernel driver is detached while we hold the device and given back afterwards.
    EXPECT_FALSE(bench.dev().KernelDriverBound());
    // Disconnecting also reports success on the row that never connected.
    EXPECT_TRUE(c.device.DisconnectDevice());
    // The binding must end as it began: a driver that was bound is back, and none appears where
    // there was none.
    EXPECT_EQ(bench.dev().KernelDriverBound(), GetParam().kernelDriver);
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, InterfaceStart,
    ::testing::Values(StartCase{"Interrupt", halvo_emu::Transfers::Interrupt, true, false, true},
                      StartCase{"Bulk", halvo_emu::Transfers::Bulk, true, false, true},
                      StartCase{"KernelDriverBound", halvo_emu::Transfers::Interrupt, true, true, true},
                      StartCase{"NoInEndpoint", halvo_emu::Transfers::Interrupt, false, false, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The HalvoDevice here is built without a platform, unlike in the other tests, so it has to find
// the emulated device through the default one. The bench comes first so that the device is already
// present.
TEST(NativePlatform, DefaultObjectTalksToThePresentDevice) {
    UsbBench bench;
    HalvoDevice device;
    // A preset other than 0 shows that ConnectDevice really wrote the status.
    std::uint8_t status = 0xEE;
    ASSERT_TRUE(device.ConnectDevice(0, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(device.GetDeviceConnect(), "PROFI Inductance FULL HP 1.03");
    std::int32_t t1 = 0, t2 = 0, t3 = 0;
    ASSERT_TRUE(device.GetTemperature(&t1, &t2, &t3));
    EXPECT_EQ(t1, 10000);
    EXPECT_EQ(t2, 65535);
    EXPECT_EQ(t3, 0);
    EXPECT_TRUE(device.DisconnectDevice());
}

}  // namespace
