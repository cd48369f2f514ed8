#ifndef HALVO_TESTS_WATCHINGPLATFORM_H
#define HALVO_TESTS_WATCHINGPLATFORM_H

#include <HalvoInterface/platform/Platform.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace halvo_test {

using namespace HalvoInterface::platform;

// Stands between a device object and a real platform and watches what crosses: which
// handles were opened, started, closed and freed, and whether every write was followed by
// its own read before the next write.
class WatchingPlatform : public Platform {
public:
    explicit WatchingPlatform(Platform& inner) : inner(inner) {}

    // Handles handed out and not yet released successfully.
    std::size_t HeldDeviceHandles() const;
    std::size_t HeldInterfaceHandles() const;
    // A handle released twice, or one released that was never handed out.
    bool ReleasedUnknown() const { return releasedUnknown; }
    int Calls(const std::string& name) const;
    // Every write was followed by a read before the next write on the same interface.
    bool PairingBroken() const { return pairingBroken; }
    std::uint64_t Exchanges() const { return exchanges; }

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
    // The inner platform's own exchange (its read may be posted first), watched as a write
    // and its read. A test platform that overrides WritePipe or ReadPipe to change what
    // crosses overrides this too, with Platform::Exchange, to see the two apart.
    ExchangeResult Exchange(InterfaceHandle iface, std::uint8_t outPipe, const std::uint8_t* command,
                            std::size_t commandLength, std::uint8_t inPipe, std::uint8_t* reply,
                            std::size_t replyLength, std::chrono::milliseconds timeout) override;
    std::chrono::milliseconds Timeout() const override { return inner.Timeout(); }
    // Drain reads take stale input before a write: they belong to no write-and-read pair.
    TransferResult DrainPipe(InterfaceHandle iface, std::uint8_t pipe, std::uint8_t* data, std::size_t length,
                             std::chrono::milliseconds timeout) override;
    void FlushPipe(InterfaceHandle iface, std::uint8_t pipe) override { inner.FlushPipe(iface, pipe); }
    Outcome ClearHalt(InterfaceHandle iface, std::uint8_t pipe) override;
    Outcome CloseDevice(DeviceHandle device) override;
    Outcome FreeInterface(InterfaceHandle iface) override;

private:
    void Count(const char* name);

    Platform& inner;
    mutable std::mutex mutex;
    std::map<std::string, int> calls;
    std::map<void*, bool> deviceHandles;  // handle -> still held
    std::map<void*, bool> interfaceHandles;
    // Per interface: a write waits for its read (Read); a read may come (Maybe: after a refused
    // write, or between a resync's reads); a write may come (None).
    enum class Pending { None, Read, Maybe };
    std::map<void*, Pending> writePending;
    std::atomic<bool> releasedUnknown{false};
    std::atomic<bool> pairingBroken{false};
    std::atomic<std::uint64_t> exchanges{0};
};

}  // namespace halvo_test

#endif
