#include "DeviceModel.h"

#include "Ioctl.h"

#include <linux/usb/ch9.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace halvo_emu {
namespace {

constexpr unsigned kCapabilities =
    USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// The generation of the device a file handle opened now belongs to, or 0 when there is no
// device to open. The model's open names it; the handle does not hold the device (a claim
// does), so it is released at once.
std::uint64_t OpenedGeneration(HalvoInterface::platform::sim::DeviceModel& device) {
    std::uint64_t generation = 0;
    if (device.Open(&generation) != 0) return 0;
    device.Release(generation);
    return generation;
}

}  // namespace

DeviceModel::DeviceModel(const DeviceShape& shape, std::string sysfsName, std::string node, unsigned devnum)
    : shape(shape),
      sysfsName(std::move(sysfsName)),
      node(std::move(node)),
      devnum(devnum),
      handler(umockdev_ioctl_base_new()),
      device(shape.identity, devnum),
      driverBound(shape.kernelDriver),
      alarm([this] {
          std::lock_guard<std::mutex> lock(mutex);
          Serve();
      }) {
    knownGeneration = OpenedGeneration(device);
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&DeviceModel::OnIoctl), this);
}

DeviceModel::~DeviceModel() {
    g_signal_handlers_disconnect_by_data(handler, this);
    alarm.Stop();
    std::lock_guard<std::mutex> lock(mutex);
    auto drop = [](const Urb& urb) {
        if (urb.buffer != nullptr) g_object_unref(urb.buffer);
        g_object_unref(urb.urb);
    };
    std::for_each(waitingReads.begin(), waitingReads.end(), drop);
    std::for_each(waitingWrites.begin(), waitingWrites.end(), drop);
    for (auto& entry : clients) {
        std::for_each(entry.second.reapable.begin(), entry.second.reapable.end(), drop);
        g_object_unref(entry.first);
    }
    g_object_unref(handler);
}

gboolean DeviceModel::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* model = static_cast<DeviceModel*>(self);
    std::lock_guard<std::mutex> lock(model->mutex);
    return model->Handle(client) ? TRUE : FALSE;
}

DeviceModel::Client& DeviceModel::ClientOf(UMockdevIoctlClient* client) {
    auto found = clients.find(client);
    if (found != clients.end()) return found->second;
    g_object_ref(client);
    const std::uint64_t generation = OpenedGeneration(device);
    if (generation > knownGeneration) {
        // The device came back as a new one (a restart or a replug): nothing is claimed, and
        // its kernel driver is bound again.
        knownGeneration = generation;
        claimedBy = nullptr;
        driverBound = shape.kernelDriver;
    }
    return clients.emplace(client, Client{generation, {}}).first->second;
}

std::uint64_t DeviceModel::GenerationOf(UMockdevIoctlClient* client) const {
    const auto found = clients.find(client);
    return found == clients.end() ? 0 : found->second.generation;
}

bool DeviceModel::Handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    Client& state = ClientOf(client);
    const bool alive = device.Alive(state.generation);

    // Reads completed before the device went away can still be collected, as usbdevfs allows.
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY)
        return Reap(client, state, arg, alive);
    if (!alive) return Done(client, -1, ENODEV);

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            Argument<__u32> caps(arg);
            if (!caps) return Done(client, -1, EFAULT);
            *caps = kCapabilities;
            return Done(client, 0, 0);
        }
        case USBDEVFS_CONNECTINFO: {
            Argument<usbdevfs_connectinfo> info(arg);
            if (!info) return Done(client, -1, EFAULT);
            info->devnum = devnum;
            info->slow = 0;
            return Done(client, 0, 0);
        }
        case USBDEVFS_GET_SPEED: return Done(client, USB_SPEED_FULL, 0);
        case USBDEVFS_CLAIMINTERFACE: {
            Argument<unsigned> interface(arg);
            if (!interface) return Done(client, -1, EFAULT);
            const int error = Claim(client, *interface);
            return Done(client, error ? -1 : 0, error);
        }
        case USBDEVFS_DISCONNECT_CLAIM: {
            Argument<usbdevfs_disconnect_claim> claim(arg);
            if (!claim) return Done(client, -1, EFAULT);
            if (claim->interface == 0) driverBound = false;
            const int error = Claim(client, claim->interface);
            return Done(client, error ? -1 : 0, error);
        }
        case USBDEVFS_RELEASEINTERFACE: {
            Argument<unsigned> interface(arg);
            if (!interface) return Done(client, -1, EFAULT);
            if (*interface != 0 || claimedBy != client) return Done(client, -1, EINVAL);
            claimedBy = nullptr;
            return Done(client, 0, 0);
        }
        case USBDEVFS_GETDRIVER: {
            Argument<usbdevfs_getdriver> driver(arg);
            if (!driver) return Done(client, -1, EFAULT);
            if (driver->interface != 0 || !driverBound) return Done(client, -1, ENODATA);
            std::strncpy(driver->driver, "halvo-kernel", sizeof driver->driver - 1);
            return Done(client, 0, 0);
        }
        case USBDEVFS_IOCTL: {  // only to detach and reattach the kernel driver
            Argument<usbdevfs_ioctl> command(arg);
            if (!command) return Done(client, -1, EFAULT);
            if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
                if (!driverBound) return Done(client, -1, ENODATA);
                driverBound = false;
                return Done(client, 0, 0);
            }
            if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
                if (shape.kernelDriver && claimedBy == nullptr) driverBound = true;
                return Done(client, 0, 0);
            }
            return Done(client, -1, ENOTTY);
        }
        case USBDEVFS_SUBMITURB: return Submit(client, state, arg);
        case USBDEVFS_DISCARDURB: return Discard(client, arg);
        case USBDEVFS_CLEAR_HALT: return ClearHalt(client, state, arg);
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET: return Done(client, 0, 0);
        default: return Done(client, -1, ENOTTY);
    }
}

int DeviceModel::Claim(UMockdevIoctlClient* client, unsigned interface) {
    if (interface != 0) return ENOENT;
    // A handle closed without releasing its claim has lost it, as when a program ends; so has
    // a handle of a device that went away.
    if (claimedBy != nullptr && claimedBy != client && umockdev_ioctl_client_get_connected(claimedBy) &&
        device.Alive(GenerationOf(claimedBy)))
        return EBUSY;
    if (driverBound) return EBUSY;
    claimedBy = client;
    return 0;
}

void DeviceModel::SetReply(std::uint8_t command, const std::vector<std::uint8_t>& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    HalvoInterface::platform::SimDeviceConfig config = device.Config();
    config.replies[command] = reply;
    if (reply.size() < 64)
        config.shortReplies[command] = reply.size();
    else
        config.shortReplies.erase(command);
    device.SetConfig(config);
}

void DeviceModel::SetSilent(std::uint8_t command, bool silent) {
    std::lock_guard<std::mutex> lock(mutex);
    HalvoInterface::platform::SimDeviceConfig config = device.Config();
    if (silent)
        config.silent.insert(command);
    else
        config.silent.erase(command);
    device.SetConfig(config);
}

void DeviceModel::HoldReplies(bool hold) {
    std::lock_guard<std::mutex> lock(mutex);
    device.HoldReplies(hold);
    Serve();
}

void DeviceModel::RefuseOut(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex);
    refuseOut = refuse;
    while (!refuseOut && !waitingWrites.empty()) {
        const Urb urb = waitingWrites.front();
        waitingWrites.pop_front();
        Write(clients[urb.client], urb);
    }
    Serve();
}

void DeviceModel::DelayNextReply(std::uint8_t command) {
    std::lock_guard<std::mutex> lock(mutex);
    delayNext.insert(command);
}

void DeviceModel::Script(const std::vector<HalvoInterface::platform::SimPlan>& plans) {
    std::lock_guard<std::mutex> lock(mutex);
    device.Script(plans);
}

void DeviceModel::Unplug() {
    std::lock_guard<std::mutex> lock(mutex);
    device.Unplug();
    Serve();
}

void DeviceModel::Replug() {
    std::lock_guard<std::mutex> lock(mutex);
    device.Replug();
}

std::vector<std::vector<std::uint8_t>> DeviceModel::Commands() const {
    std::lock_guard<std::mutex> lock(mutex);
    return commands;
}

std::size_t DeviceModel::CommandsAfterPostedRead() const {
    std::lock_guard<std::mutex> lock(mutex);
    return commandsAfterPostedRead;
}

std::size_t DeviceModel::ReadsWaiting() const {
    std::lock_guard<std::mutex> lock(mutex);
    return waitingReads.size();
}

std::size_t DeviceModel::InTransfers() const {
    std::lock_guard<std::mutex> lock(mutex);
    return inTransfers;
}

std::size_t DeviceModel::ClearedHalts(std::uint8_t endpoint) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = clearedHalts.find(endpoint);
    return found == clearedHalts.end() ? 0 : found->second;
}

bool DeviceModel::KernelDriverBound() const {
    std::lock_guard<std::mutex> lock(mutex);
    return driverBound;
}

}  // namespace halvo_emu
