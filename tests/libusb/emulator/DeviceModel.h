#ifndef HALVO_USB_EMULATOR_DEVICEMODEL_H
#define HALVO_USB_EMULATOR_DEVICEMODEL_H

#include "Alarm.h"
#include "UsbEmulator.h"
#include "platform/sim/SimDeviceModel.h"

#include <umockdev.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace halvo_emu {

// One device as its usbdevfs node shows it: the ioctls libusb issues (claims, URBs and
// their reaping, cancels, halts, driver detaching), answered on umockdev's thread.
//
// Behind the node is the simulator's own device model, so the emulated device keeps the
// simulator's rules and its time: an OUT URB hands its command to the model at once; an IN
// URB waits until the front reply of the model's IN pipe is readable, and an alarm completes
// it at that moment. A cancelled URB leaves the replies where they are; a halted endpoint
// completes its URBs with -EPIPE until CLEAR_HALT; a device that went away fails them with
// -ENODEV. Completed URBs are reaped by the file handle that submitted them.
class DeviceModel {
public:
    DeviceModel(const DeviceShape& shape, std::string sysfsName, std::string node, unsigned devnum);
    ~DeviceModel();
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    UMockdevIoctlBase* Handler() const { return handler; }

    void SetReply(std::uint8_t command, const std::vector<std::uint8_t>& reply);
    void SetSilent(std::uint8_t command, bool silent);
    void HoldReplies(bool hold);
    void RefuseOut(bool refuse);
    void DelayNextReply(std::uint8_t command);
    void Script(const std::vector<HalvoInterface::platform::SimPlan>& plans);
    void Unplug();
    void Replug();
    std::vector<std::vector<std::uint8_t>> Commands() const;
    std::size_t InTransfers() const;
    std::size_t CommandsAfterPostedRead() const;
    std::size_t ReadsWaiting() const;
    std::size_t ClearedHalts(std::uint8_t endpoint) const;
    bool KernelDriverBound() const;
    const std::string& SysfsName() const { return sysfsName; }
    const std::string& NodePath() const { return node; }

private:
    using Outcome = HalvoInterface::platform::Outcome;

    struct Urb {
        UMockdevIoctlData* urb;     // owned reference
        UMockdevIoctlData* buffer;  // owned reference; null for an empty buffer
        UMockdevIoctlClient* client;
        // When it was submitted: an IN URB is posted from then on, and the device's polls
        // inside it decide when it completes.
        HalvoInterface::platform::sim::DeviceModel::Clock::time_point posted;
    };
    struct Client {
        std::uint64_t generation;  // of the device it was opened on; 0: opened on none
        std::deque<Urb> reapable;
    };

    static gboolean OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
    // The members below run with the lock held.
    bool Handle(UMockdevIoctlClient* client);
    Client& ClientOf(UMockdevIoctlClient* client);
    std::uint64_t GenerationOf(UMockdevIoctlClient* client) const;
    bool Submit(UMockdevIoctlClient* client, const Client& state, UMockdevIoctlData* arg);
    void Write(const Client& state, const Urb& urb);
    bool Reap(UMockdevIoctlClient* client, Client& state, UMockdevIoctlData* arg, bool alive);
    bool Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    bool ClearHalt(UMockdevIoctlClient* client, const Client& state, UMockdevIoctlData* arg);
    int Claim(UMockdevIoctlClient* client, unsigned interface);
    void Complete(const Urb& urb, int status);
    // Completes the waiting IN URBs the device can answer now, and sets the alarm for the next.
    void Serve();

    const DeviceShape shape;
    const std::string sysfsName;
    const std::string node;
    const unsigned devnum;
    UMockdevIoctlBase* handler;

    mutable std::mutex mutex;
    HalvoInterface::platform::sim::DeviceModel device;
    std::map<UMockdevIoctlClient*, Client> clients;  // each holds a reference
    UMockdevIoctlClient* claimedBy = nullptr;
    std::uint64_t knownGeneration = 0;  // the newest generation a handle was opened on
    bool driverBound;
    std::set<std::uint8_t> delayNext;
    bool releaseWithNextCommand = false;
    std::deque<Urb> waitingReads;
    bool refuseOut = false;
    std::deque<Urb> waitingWrites;  // OUT URBs the device has not taken (RefuseOut)
    std::vector<std::vector<std::uint8_t>> commands;
    std::size_t inTransfers = 0;
    std::size_t commandsAfterPostedRead = 0;
    std::map<std::uint8_t, std::size_t> clearedHalts;
    Alarm alarm;  // last: it rings into everything above
};

}  // namespace halvo_emu

#endif
