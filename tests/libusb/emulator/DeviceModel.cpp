#include "DeviceModel.h"

#include <linux/ioctl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace halvo_emu {
namespace {

constexpr unsigned kCapabilities =
    USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

bool Done(UMockdevIoctlClient* client, long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
}

// The ioctl's argument structure, copied from the caller; changes go back on completion.
template <typename T>
struct Argument {
    Argument(UMockdevIoctlData* arg) : data(umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr)) {}
    ~Argument() {
        if (data != nullptr) g_object_unref(data);
    }
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    T* operator->() const { return reinterpret_cast<T*>(data->data); }
    explicit operator bool() const { return data != nullptr; }
    UMockdevIoctlData* data;
};

usbdevfs_urb& UrbOf(UMockdevIoctlData* data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

}  // namespace

DeviceModel::DeviceModel(const DeviceShape& shape, std::string sysfsName, std::string node, unsigned devnum)
    : shape(shape),
      sysfsName(std::move(sysfsName)),
      node(std::move(node)),
      devnum(devnum),
      handler(umockdev_ioctl_base_new()),
      firmware(shape.identity),
      driverBound(shape.kernelDriver) {
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&DeviceModel::OnIoctl), this);
}

DeviceModel::~DeviceModel() {
    g_signal_handlers_disconnect_by_data(handler, this);
    std::lock_guard<std::mutex> lock(mutex);
    auto drop = [](const Urb& urb) {
        if (urb.buffer != nullptr) g_object_unref(urb.buffer);
        g_object_unref(urb.urb);
    };
    std::for_each(waitingReads.begin(), waitingReads.end(), drop);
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
    if (found == clients.end()) {
        g_object_ref(client);
        found = clients.emplace(client, Client{generation, {}}).first;
    }
    return found->second;
}

bool DeviceModel::Handle(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    Client& state = ClientOf(client);
    const bool alive = present && state.generation == generation;

    // Reads completed before the device went away can still be collected, as usbdevfs allows.
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) return Reap(client, state, arg, alive);
    if (!alive) return Done(client, -1, ENODEV);

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            Argument<__u32> caps(arg);
            if (!caps) return Done(client, -1, EFAULT);
            *caps.operator->() = kCapabilities;
            return Done(client, 0, 0);
        }
        case USBDEVFS_CONNECTINFO: {
            Argument<usbdevfs_connectinfo> info(arg);
            if (!info) return Done(client, -1, EFAULT);
            info->devnum = devnum;
            info->slow = 0;
            return Done(client, 0, 0);
        }
        case USBDEVFS_GET_SPEED:
            return Done(client, USB_SPEED_FULL, 0);
        case USBDEVFS_CLAIMINTERFACE: {
            Argument<unsigned> interface(arg);
            if (!interface) return Done(client, -1, EFAULT);
            const int error = Claim(client, *interface.operator->());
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
            if (*interface.operator->() != 0 || claimedBy != client) return Done(client, -1, EINVAL);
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
        case USBDEVFS_SUBMITURB:
            return Submit(client, arg);
        case USBDEVFS_DISCARDURB:
            return Discard(client, arg);
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
            return Done(client, 0, 0);
        default:
            return Done(client, -1, ENOTTY);
    }
}

int DeviceModel::Claim(UMockdevIoctlClient* client, unsigned interface) {
    if (interface != 0) return ENOENT;
    // A handle closed without releasing its claim has lost it, as when a program ends.
    if (claimedBy != nullptr && claimedBy != client && umockdev_ioctl_client_get_connected(claimedBy)) return EBUSY;
    if (driverBound) return EBUSY;
    claimedBy = client;
    return 0;
}

bool DeviceModel::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (urbData == nullptr) return Done(client, -1, EFAULT);
    const usbdevfs_urb& urb = UrbOf(urbData);
    const unsigned char wanted =
        shape.transfers == Transfers::Bulk ? USBDEVFS_URB_TYPE_BULK : USBDEVFS_URB_TYPE_INTERRUPT;
    const bool out = urb.endpoint == 0x01;
    const bool in = urb.endpoint == 0x81 && shape.inEndpoint;
    int error = 0;
    if (!out && !in) error = ENOENT;
    else if (urb.type != wanted || urb.buffer_length < 0) error = EINVAL;
    if (error != 0) {
        g_object_unref(urbData);
        return Done(client, -1, error);
    }

    UMockdevIoctlData* buffer = nullptr;
    if (urb.buffer_length > 0) {
        buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(urb.buffer_length), nullptr);
        if (buffer == nullptr) {
            g_object_unref(urbData);
            return Done(client, -1, EFAULT);
        }
    }
    const Urb submitted{urbData, buffer, client};
    if (in) {
        ++inTransfers;
        waitingReads.push_back(submitted);
    } else {
        std::vector<std::uint8_t> command;
        if (buffer != nullptr) command.assign(buffer->data, buffer->data + urb.buffer_length);
        commands.push_back(command);
        UrbOf(urbData).actual_length = urb.buffer_length;
        Complete(submitted, 0);
        ready.insert(ready.end(), delayed.begin(), delayed.end());
        delayed.clear();
        const Firmware::Answer answer = firmware.Handle(command);
        const bool late = !command.empty() && delayNext.erase(command[0]) > 0;
        if (answer.replies) (late ? delayed : holding ? held : ready).push_back({answer.reply, answer.restart});
    }
    MatchReplies();
    return Done(client, 0, 0);
}

void DeviceModel::Complete(const Urb& urb, int status) {
    UrbOf(urb.urb).status = status;
    const auto owner = clients.find(urb.client);
    if (owner != clients.end()) {
        owner->second.reapable.push_back(urb);
        return;
    }
    if (urb.buffer != nullptr) g_object_unref(urb.buffer);
    g_object_unref(urb.urb);
}

void DeviceModel::MatchReplies() {
    while (!ready.empty() && !waitingReads.empty()) {
        const Reply reply = ready.front();
        ready.pop_front();
        const Urb read = waitingReads.front();
        waitingReads.pop_front();
        usbdevfs_urb& urb = UrbOf(read.urb);
        const std::size_t room = read.buffer != nullptr ? static_cast<std::size_t>(urb.buffer_length) : 0;
        const std::size_t n = std::min(reply.bytes.size(), room);
        if (n > 0) std::memcpy(read.buffer->data, reply.bytes.data(), n);
        urb.actual_length = static_cast<int>(n);
        Complete(read, reply.bytes.size() > room ? -EOVERFLOW : 0);
        if (reply.restart) {
            // The device restarts: it comes back at once, but as a new device.
            Vanish();
            ++generation;
            driverBound = shape.kernelDriver;
        }
    }
}

bool DeviceModel::Reap(UMockdevIoctlClient* client, Client& state, UMockdevIoctlData* arg, bool alive) {
    if (state.reapable.empty()) return Done(client, -1, alive ? EAGAIN : ENODEV);
    UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    if (pointer == nullptr) return Done(client, -1, EFAULT);
    const Urb urb = state.reapable.front();
    state.reapable.pop_front();
    umockdev_ioctl_data_set_ptr(pointer, 0, urb.urb);  // the caller's pointer now names its URB
    g_object_unref(pointer);
    if (urb.buffer != nullptr) g_object_unref(urb.buffer);
    g_object_unref(urb.urb);
    return Done(client, 0, 0);
}

bool DeviceModel::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // The argument is the caller's address of the URB to cancel.
    gulong address = 0;
    std::memcpy(&address, arg->data, sizeof address);
    const auto found = std::find_if(waitingReads.begin(), waitingReads.end(), [&](const Urb& urb) {
        return urb.client == client && urb.urb->client_addr == address;
    });
    if (found == waitingReads.end()) return Done(client, -1, EINVAL);
    const Urb cancelled = *found;
    waitingReads.erase(found);
    UrbOf(cancelled.urb).actual_length = 0;
    Complete(cancelled, -ENOENT);
    return Done(client, 0, 0);
}

void DeviceModel::Vanish() {
    while (!waitingReads.empty()) {
        const Urb read = waitingReads.front();
        waitingReads.pop_front();
        UrbOf(read.urb).actual_length = 0;
        Complete(read, -ESHUTDOWN);
    }
    claimedBy = nullptr;
}

void DeviceModel::SetReply(std::uint8_t command, const std::vector<std::uint8_t>& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    firmware.SetReply(command, reply);
}

void DeviceModel::SetSilent(std::uint8_t command, bool silent) {
    std::lock_guard<std::mutex> lock(mutex);
    firmware.SetSilent(command, silent);
}

void DeviceModel::HoldReplies(bool hold) {
    std::lock_guard<std::mutex> lock(mutex);
    holding = hold;
    if (hold) return;
    ready.insert(ready.end(), held.begin(), held.end());
    held.clear();
    MatchReplies();
}

void DeviceModel::DelayNextReply(std::uint8_t command) {
    std::lock_guard<std::mutex> lock(mutex);
    delayNext.insert(command);
}

void DeviceModel::Unplug() {
    std::lock_guard<std::mutex> lock(mutex);
    present = false;
    Vanish();
}

std::vector<std::vector<std::uint8_t> > DeviceModel::Commands() const {
    std::lock_guard<std::mutex> lock(mutex);
    return commands;
}

std::size_t DeviceModel::InTransfers() const {
    std::lock_guard<std::mutex> lock(mutex);
    return inTransfers;
}

std::size_t DeviceModel::QueuedReplies() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ready.size() + held.size() + delayed.size();
}

bool DeviceModel::KernelDriverBound() const {
    std::lock_guard<std::mutex> lock(mutex);
    return driverBound;
}

}  // namespace halvo_emu
