#ifndef HALVO_USB_EMULATOR_DEVICEMODEL_H
#define HALVO_USB_EMULATOR_DEVICEMODEL_H

#include "Firmware.h"
#include "UsbEmulator.h"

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
// their reaping, cancels, driver detaching), answered on umockdev's thread.
//
// URBs on 0x01 complete at once and hand their command to the firmware; URBs on 0x81 wait
// until a reply exists. Replies nobody has read yet stay queued, as on a real device, and a
// cancelled read leaves them for the next one. Completed URBs are reaped by the file
// handle that submitted them.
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
    void DelayNextReply(std::uint8_t command);
    void Unplug();
    std::vector<std::vector<std::uint8_t> > Commands() const;
    std::size_t InTransfers() const;
    std::size_t QueuedReplies() const;
    bool KernelDriverBound() const;
    const std::string& SysfsName() const { return sysfsName; }
    const std::string& NodePath() const { return node; }

private:
    struct Reply {
        std::vector<std::uint8_t> bytes;
        bool restart;
    };
    struct Urb {
        UMockdevIoctlData* urb;     // owned reference
        UMockdevIoctlData* buffer;  // owned reference; null for an empty buffer
        UMockdevIoctlClient* client;
    };
    struct Client {
        unsigned generation;    // a handle opened before a restart or unplug is dead
        std::deque<Urb> reapable;
    };

    static gboolean OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
    bool Handle(UMockdevIoctlClient* client);  // with the lock held
    Client& ClientOf(UMockdevIoctlClient* client);
    bool Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    bool Reap(UMockdevIoctlClient* client, Client& state, UMockdevIoctlData* arg, bool alive);
    bool Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    int Claim(UMockdevIoctlClient* client, unsigned interface);
    void Complete(const Urb& urb, int status);
    void MatchReplies();
    void Vanish();  // every handle dies; waiting reads end with "device gone"

    const DeviceShape shape;
    const std::string sysfsName;
    const std::string node;
    const unsigned devnum;
    UMockdevIoctlBase* handler;

    mutable std::mutex mutex;
    Firmware firmware;
    std::map<UMockdevIoctlClient*, Client> clients;  // each holds a reference
    UMockdevIoctlClient* claimedBy = nullptr;
    bool present = true;
    unsigned generation = 0;
    bool driverBound;
    bool holding = false;
    std::deque<Reply> ready;
    std::deque<Reply> held;
    std::set<std::uint8_t> delayNext;
    std::deque<Reply> delayed;  // arrive with the next command
    std::deque<Urb> waitingReads;
    std::vector<std::vector<std::uint8_t> > commands;
    std::size_t inTransfers = 0;
};

}  // namespace halvo_emu

#endif
