#include "UsbEmulator.h"

#include "Descriptors.h"
#include "DeviceModel.h"

#include <umockdev.h>

#include <dlfcn.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace halvo_emu {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xF]);
    }
    return text;
}

std::string Format(const char* format, unsigned a, unsigned b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// "1-4.2" for bus 1, ports 4 and 2; "usb1" for the root hub of bus 1.
std::string SysfsName(std::uint8_t bus, const std::vector<std::uint8_t>& ports) {
    if (ports.empty()) return "usb" + std::to_string(bus);
    std::string name = std::to_string(bus) + "-";
    for (std::size_t i = 0; i < ports.size(); ++i) name += (i ? "." : "") + std::to_string(ports[i]);
    return name;
}

int OpenToOthers(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DP)
        chmod(path, 0755);
    else if (S_ISSOCK(st->st_mode))  // the preload library connects before it looks at the open's result
        chmod(path, 0777);
    else if (type == FTW_F)
        chmod(path, st->st_mode | 0444);
    return 0;
}

}  // namespace

EmulatedDevice::EmulatedDevice(std::unique_ptr<DeviceModel> model) : model(std::move(model)) {}
EmulatedDevice::~EmulatedDevice() = default;
void EmulatedDevice::SetReply(std::uint8_t command, const std::vector<std::uint8_t>& reply) {
    model->SetReply(command, reply);
}
void EmulatedDevice::SetSilent(std::uint8_t command, bool silent) { model->SetSilent(command, silent); }
void EmulatedDevice::HoldReplies(bool hold) { model->HoldReplies(hold); }
void EmulatedDevice::RefuseOut(bool refuse) { model->RefuseOut(refuse); }
void EmulatedDevice::DelayNextReply(std::uint8_t command) { model->DelayNextReply(command); }
void EmulatedDevice::Script(const std::vector<HalvoInterface::platform::SimPlan>& plans) {
    model->Script(plans);
}
void EmulatedDevice::Unplug() { model->Unplug(); }
void EmulatedDevice::Replug() { model->Replug(); }
std::vector<std::vector<std::uint8_t>> EmulatedDevice::Commands() const { return model->Commands(); }
std::size_t EmulatedDevice::InTransfers() const { return model->InTransfers(); }
std::size_t EmulatedDevice::CommandsAfterPostedRead() const { return model->CommandsAfterPostedRead(); }
std::size_t EmulatedDevice::ReadsWaiting() const { return model->ReadsWaiting(); }
std::size_t EmulatedDevice::ClearedHalts(std::uint8_t endpoint) const {
    return model->ClearedHalts(endpoint);
}
bool EmulatedDevice::KernelDriverBound() const { return model->KernelDriverBound(); }
std::string EmulatedDevice::SysfsName() const { return model->SysfsName(); }
std::string EmulatedDevice::NodePath() const { return model->NodePath(); }

struct UsbEmulator::Impl {
    UMockdevTestbed* testbed = umockdev_testbed_new();
    std::map<std::string, std::string> devpaths;  // sysfs name -> device path, hubs included
    std::map<std::uint8_t, unsigned> lastDevnum;
    std::vector<std::unique_ptr<EmulatedDevice>> devices;

    ~Impl() {
        for (const auto& device : devices)
            umockdev_testbed_detach_ioctl(testbed, device->NodePath().c_str(), nullptr);
        g_object_unref(testbed);
        devices.clear();
    }

    // Adds one USB device entry with its node; returns its device path.
    std::string AddEntry(std::uint8_t bus, const std::vector<std::uint8_t>& ports,
                         const std::vector<std::uint8_t>& descriptors, const DeviceShape* shape,
                         UMockdevIoctlBase* handler, unsigned devnum) {
        const std::string name = SysfsName(bus, ports);
        std::string parent;
        if (!ports.empty())
            parent = devpaths.at(SysfsName(bus, std::vector<std::uint8_t>(ports.begin(), ports.end() - 1)));
        const std::string devpath = (ports.empty() ? "/devices" : parent) + "/" + name;
        const std::string busText = Format("%03u", bus), devText = Format("%03u", devnum);
        const std::string node = "/dev/bus/usb/" + busText + "/" + devText;
        std::string text = "P: " + devpath + "\nN: bus/usb/" + busText + "/" + devText +
                           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=" + busText +
                           "\nE: DEVNUM=" + devText + "\nE: DEVNAME=" + node +
                           "\nA: busnum=" + std::to_string(bus) + "\\n\nA: devnum=" + std::to_string(devnum) +
                           "\\n\nA: speed=12\\n\nA: bConfigurationValue=1\\n\n";
        if (shape != nullptr)
            text += "A: idVendor=" + Format("%04x", shape->vendor) +
                    "\\n\nA: idProduct=" + Format("%04x", shape->product) +
                    "\\n\nA: bcdDevice=" + Format("%04x", shape->bcdDevice) + "\\n\n";
        text += "H: descriptors=" + Hex(descriptors) + "\n";

        // The handler goes first, so that no open can find the node unanswered.
        if (handler != nullptr && !umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler, nullptr))
            throw std::runtime_error("umockdev: cannot attach the ioctl handler of " + node);
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed, text.c_str(), &error)) {
            const std::string message = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::runtime_error("umockdev: cannot add " + name + ": " + message);
        }
        devpaths[name] = devpath;
        return node;
    }

    void EnsureHubs(std::uint8_t bus, const std::vector<std::uint8_t>& ports) {
        for (std::size_t depth = 0; depth < ports.size(); ++depth) {
            const std::vector<std::uint8_t> hub(ports.begin(),
                                                ports.begin() + static_cast<std::ptrdiff_t>(depth));
            if (devpaths.count(SysfsName(bus, hub))) continue;
            AddEntry(bus, hub, HubDescriptors(hub.empty()), nullptr, nullptr, ++lastDevnum[bus]);
        }
    }
};

UsbEmulator::UsbEmulator() : impl(new Impl) {}

UsbEmulator::~UsbEmulator() = default;

bool UsbEmulator::Available() {
    // Asked of the loader: umockdev's own test answers from a cache filled on first use.
    void* preload = dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (preload != nullptr) dlclose(preload);
    return preload != nullptr;
}

EmulatedDevice& UsbEmulator::Add(const DeviceShape& shape) {
    if (shape.ports.empty()) throw std::invalid_argument("a device needs a port path");
    impl->EnsureHubs(shape.bus, shape.ports);
    const unsigned devnum = ++impl->lastDevnum[shape.bus];
    const std::string name = SysfsName(shape.bus, shape.ports);
    const std::string node = "/dev/bus/usb/" + Format("%03u", shape.bus) + "/" + Format("%03u", devnum);
    auto model = std::make_unique<DeviceModel>(shape, name, node, devnum);
    impl->AddEntry(shape.bus, shape.ports, DeviceDescriptors(shape), &shape, model->Handler(), devnum);
    impl->devices.push_back(std::unique_ptr<EmulatedDevice>(new EmulatedDevice(std::move(model))));
    return *impl->devices.back();
}

bool RestartUnderPreload(char** argv) {
    if (UsbEmulator::Available()) return true;
    const char* earlier = std::getenv("LD_PRELOAD");
    const std::string preload =
        std::string(HALVO_UMOCKDEV_PRELOAD) + (earlier ? std::string(":") + earlier : "");
    setenv("LD_PRELOAD", preload.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // The preload library now comes before the sanitizer's runtime, which would refuse to start.
    const char* options = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", ((options ? std::string(options) + ":" : "") + "verify_asan_link_order=0").c_str(),
           1);
#endif
    execv("/proc/self/exe", argv);
    return false;
}

void UsbEmulator::OpenTestbedToOtherUsers() {
    gchar* root = umockdev_testbed_get_root_dir(impl->testbed);
    nftw(root, OpenToOthers, 16, FTW_PHYS);
    // libudev's event monitor, as the preload library provides it, makes a socket here.
    chmod(root, 01777);
    for (const auto& device : impl->devices) chmod((std::string(root) + device->NodePath()).c_str(), 0);
    g_free(root);
}

}  // namespace halvo_emu
