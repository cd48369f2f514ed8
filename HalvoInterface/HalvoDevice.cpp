#include <HalvoInterface/HalvoDevice.h>

#include "protocol/Commands.h"
#include "protocol/Exchange.h"

namespace HalvoInterface {

HalvoDevice::HalvoDevice() : HalvoDevice(platform::CreateNativePlatform()) {}

// The caller keeps ownership here, so the platform must outlive this object, whose destructor
// still uses it.
HalvoDevice::HalvoDevice(platform::Platform& platform) : HalvoDevice(platform, nullptr) {}

// The pointer must not be null, since it is dereferenced. Naming it twice is fine in any
// evaluation order: std::move only casts, and the pointer moves later, into ownedPlatform.
HalvoDevice::HalvoDevice(std::unique_ptr<platform::Platform>&& owned)
    : HalvoDevice(*owned, std::move(owned)) {}

HalvoDevice::HalvoDevice(platform::Platform& platform, std::unique_ptr<platform::Platform>&& owned)
    : MyWinUSBInterfaceHandle(nullptr),
      MyDeviceHandle(nullptr),
      checkProgram1(false),
      firmDeviceID(0),
      deviceID(0),
      deviceNumStart(0),
      deviceTimeAtConnect(0),
      ownedPlatform(std::move(owned)),
      usedPlatform(platform),
      recovery{false, false, 0, {0, {}}} {
    ClearDeviceParam();
}

HalvoDevice::~HalvoDevice() {
    // A host that forgot to disconnect must not leak the device, nor get an exception here.
    try {
        // Unlike DisconnectDevice, this goes on to the interface even when closing the device
        // fails, as there will be no later retry.
        ReleaseHeldHandles();
    } catch (...) {
    }
}

std::string HalvoDevice::GetInterfaceVersion() const { return "1.03"; }

std::string HalvoDevice::GetDeviceName() const {
    // The lock is held until the returned copy is made, so a reconnect on another thread cannot
    // change the string halfway.
    std::lock_guard<std::mutex> lock(identityLock);
    return stringDeviceName;
}

std::string HalvoDevice::GetDeviceForm() const {
    std::lock_guard<std::mutex> lock(identityLock);
    return stringDeviceForm;
}

std::string HalvoDevice::GetDeviceType() const {
    std::lock_guard<std::mutex> lock(identityLock);
    return stringDeviceType;
}

std::string HalvoDevice::GetDeviceConnect() const {
    std::lock_guard<std::mutex> lock(identityLock);
    return stringDeviceConnect;
}

std::string HalvoDevice::GetDeviceLine() const {
    std::lock_guard<std::mutex> lock(identityLock);
    return stringDeviceLine;
}

std::string HalvoDevice::GetDeviceVersion() const {
    std::lock_guard<std::mutex> lock(identityLock);
    return stringDeviceVersion;
}

std::string HalvoDevice::GetDeviceID() const {
    std::unique_lock<std::mutex> lock(identityLock);
    const std::uint32_t value = deviceID;
    // The number is copied under the lock and turned into text after it, so connecting threads do
    // not wait for an allocation.
    lock.unlock();
    return protocol::Decimal(value);
}

std::string HalvoDevice::GetDeviceBooting() const {
    std::unique_lock<std::mutex> lock(identityLock);
    const std::uint32_t value = deviceNumStart;
    lock.unlock();
    return protocol::Decimal(value);
}

std::string HalvoDevice::GetDeviceTime() const {
    std::unique_lock<std::mutex> lock(identityLock);
    const std::uint32_t value = deviceTimeAtConnect;
    lock.unlock();
    return protocol::TimeText(value);
}

// Takes identityLock itself; calling it with that non-recursive mutex already held would deadlock.
void HalvoDevice::ClearDeviceParam() {
    std::lock_guard<std::mutex> lock(identityLock);
    stringDeviceName = "No";
    stringDeviceForm = "No";
    stringDeviceType = "No";
    stringDeviceConnect = "No";
    stringDeviceLine = "No";
    stringDeviceVersion = "No";
    deviceID = 0;
    deviceNumStart = 0;
    deviceTimeAtConnect = 0;
    firmDeviceID = 0;
}

// Forgets the identity and the connected mark but leaves the handles alone; releasing those is up
// to DisconnectDevice and ReleaseHeldHandles.
void HalvoDevice::Clear() {
    ClearDeviceParam();
    checkProgram1 = false;
}

// The recovery state belongs to the object and is passed in on each call, so it carries over from
// one command to the next.
Failure HalvoDevice::ExchangeCommand(const protocol::Packet& command, protocol::Packet& reply) {
    return protocol::ExchangeCommand(usedPlatform, MyWinUSBInterfaceHandle, TRB, recovery, command, reply);
}

// Answers for the calling thread: a failure met on another thread does not show here.
Failure HalvoDevice::LastFailure() const { return failures.Last(); }

}  // namespace HalvoInterface
