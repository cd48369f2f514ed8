#ifndef HALVO_FUZZ_SCRIPTEDPLATFORM_H
#define HALVO_FUZZ_SCRIPTEDPLATFORM_H

#include "ByteSource.h"

#include <HalvoInterface/platform/Platform.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvo_fuzz {

using namespace HalvoInterface::platform;

// An error the platform raises on purpose; it must reach the caller and leave the device
// object usable.
struct ScriptedError : std::runtime_error {
    ScriptedError() : std::runtime_error("scripted platform error") {}
};

// One write and what followed it.
struct ExchangeRecord {
    std::array<std::uint8_t, 64> sent{};
    std::uint8_t command = 0;  // byte 0 of the packet written
    Outcome written = Outcome::Failure;
    bool read = false;  // a read followed the write
    Outcome readOutcome = Outcome::Failure;
    std::array<std::uint8_t, 64> delivered{};  // the bytes the read reported, zeros after them
};

// What one discovery saw, for judging the connection status.
struct DiscoveryRecord {
    std::int32_t index = 0;
    bool found = false;
    std::uint32_t lastError = 0;
    bool hardwareIdNoMemory = false;
    bool hardwareIdMatches = false;  // readable, and its first string names our device
    bool detailAsked = false;
    bool detailNoMemory = false;
    bool openAsked = false;
    bool opened = false;
    // The open failed while the object held a connection to another path: that connection
    // is no answer to this one.
    bool refusedBesideAnother = false;
    int started = 0;  // what StartInterface returned, 0 when it was not asked
};

// A platform whose every answer is read from the fuzzer's input (see the table in
// ScriptedPlatform.cpp). It hands out exactly-sized buffers and its own handles, and checks
// on every call that the device object uses them as the platform contract says: sets and
// handles only while alive and only its own, every write followed by its read, buffers of
// the sizes it reported, transfers only on the interface the object holds.
class ScriptedPlatform : public Platform {
public:
    explicit ScriptedPlatform(ByteSource& input) : input(input) {}
    ~ScriptedPlatform() override;

    // Starts the record of one call of the device object.
    void BeginCall();
    // Checks what must hold between two calls of the device object.
    void EndCall() const;
    // Checks, once the device object is gone, that it tried to release every handle it got.
    void CheckNothingForgotten() const;

    // Calls of the device object, but for the drains and clearing of halts of its recovery.
    std::size_t PlatformCalls() const { return calls; }
    // The object holds no handle (as far as the releases it asked for tell).
    bool HoldsNothing() const { return heldDevice == nullptr && heldInterface == nullptr; }
    const std::vector<ExchangeRecord>& Exchanges() const { return exchanges; }
    // The last resync of this call got no reply: no command may follow it.
    bool ResyncUnanswered() const { return waitOnly || (resyncs > 0 && !resyncAnswered); }
    const std::vector<DiscoveryRecord>& Discoveries() const { return discoveries; }

    DeviceSet CreateDeviceSet() override;
    void DestroyDeviceSet(DeviceSet set) override;
    EnumerationResult EnumerateInterface(DeviceSet set, std::int32_t index) override;
    void SelectDeviceRecord(DeviceSet set, std::int32_t index) override;
    std::size_t HardwareIdSize(DeviceSet set) override;
    bool ReadHardwareId(DeviceSet set, void* buffer, std::size_t size) override;
    std::size_t InterfaceDetailSize(DeviceSet set) override;
    bool ReadInterfaceDetail(DeviceSet set, void* buffer, std::size_t size, std::size_t* pathOffset) override;
    OpenResult OpenPath(const char16_t* path) override;
    int StartInterface(DeviceHandle device, InterfaceHandle* iface) override;
    TransferResult WritePipe(InterfaceHandle iface, std::uint8_t pipe, const std::uint8_t* data,
                             std::size_t length) override;
    TransferResult ReadPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data, std::size_t length,
                            std::chrono::milliseconds timeout) override;
    TransferResult DrainPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data, std::size_t length,
                             std::chrono::milliseconds timeout) override;
    Outcome ClearHalt(InterfaceHandle iface, std::uint8_t pipe) override;
    Outcome CloseDevice(DeviceHandle device) override;
    Outcome FreeInterface(InterfaceHandle iface) override;

private:
    enum class Content { Ours, OtherProduct, Raw };

    struct HandleState {
        bool device;         // a device handle, else an interface handle
        bool held = true;    // not yet released successfully
        bool tried = false;  // a release was asked for at least once
    };

    void* NewHandle(bool device);
    Outcome Release(void* handle, bool device);
    DiscoveryRecord& Discovery();

    ByteSource& input;
    std::size_t calls = 0;
    std::vector<ExchangeRecord> exchanges;
    std::vector<DiscoveryRecord> discoveries;

    std::vector<std::unique_ptr<char>> tokens;  // what the handles point at
    std::map<const void*, HandleState> handles;
    void* liveSet = nullptr;
    std::int32_t enumeratedIndex = 0;

    // The sizes last reported, what the buffers get, and the path that must be opened.
    std::size_t hardwareIdSize = 0;
    Content hardwareIdContent = Content::Raw;
    std::size_t detailSize = 0;
    Content detailContent = Content::Raw;
    std::u16string expectedPath;
    std::u16string heldPath;  // the path of the last open that succeeded

    // What the device object holds, as far as the platform can tell.
    void* heldDevice = nullptr;
    void* heldInterface = nullptr;
    void* opened = nullptr;  // opened, not yet started
    bool oldDeviceToClose = false;
    bool oldInterfaceToFree = false;
    bool readPending = false;
    // Resyncs of this call: how many, whether the last one was answered, and its command.
    int resyncs = 0;
    bool resyncAnswered = false;
    bool inResync = false;
    bool waitOnly = false;  // a resync that wrote nothing, and no write after it yet
    std::uint8_t resyncCode = 0;
};

}  // namespace halvo_fuzz

#endif
