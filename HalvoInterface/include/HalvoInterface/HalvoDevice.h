#ifndef HALVOINTERFACE_HALVODEVICE_H
#define HALVOINTERFACE_HALVODEVICE_H

#include <HalvoInterface/ConnectionStatus.h>
#include <HalvoInterface/Export.h>
#include <HalvoInterface/Failure.h>
#include <HalvoInterface/detail/DeviceState.h>
#include <HalvoInterface/detail/TicketLock.h>
#include <HalvoInterface/platform/Platform.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace HalvoInterface {

namespace protocol {
struct Packet;
}

// One object stands for one device (USB 04D8:00DF). Every method that talks to the device
// returns false when it fails and then leaves its out-parameters untouched; nothing is
// thrown by the library itself. A null out-parameter makes a command return false without
// sending anything. docs/threads.md says which methods may run at the same time.
class HALVO_API HalvoDevice {
public:
    // Uses the native platform of this build (the real USB backend where one exists).
    HalvoDevice();
    // Uses the given platform, which must outlive the object.
    explicit HalvoDevice(platform::Platform& platform);
    // Releases the device if the host did not disconnect it.
    ~HalvoDevice();

    HalvoDevice(const HalvoDevice&) = delete;
    HalvoDevice& operator=(const HalvoDevice&) = delete;

    // Always "1.03".
    std::string GetInterfaceVersion() const;

    // Identity read at connection; "No" while none is known. They never talk to the
    // device and never wait for a command in progress.
    std::string GetDeviceName() const;
    std::string GetDeviceForm() const;
    std::string GetDeviceType() const;
    std::string GetDeviceConnect() const;  // "LINE NAME FORM TYPE VERSION"
    std::string GetDeviceLine() const;     // "PROFI" or "BASIC"
    std::string GetDeviceVersion() const;  // "1.03"
    std::string GetDeviceID() const;       // identification number, decimal
    std::string GetDeviceBooting() const;  // start counter, decimal
    std::string GetDeviceTime() const;     // time counter at connection, "27h 46min"

    // Finds the device at index USBID among the present ones, opens it and identifies it.
    // *USBFlag receives the connection status, a ConnectionStatus (see the README's "Connection
    // status", docs/status-and-failures.md in the Windows package); true means connected and
    // identified (status 0, or 7 when an earlier connection of this object still answers).
    bool ConnectDevice(std::int32_t USBID, std::uint8_t* USBFlag);
    // Releases the device. False when nothing was held or a release failed; the handles
    // that could not be released stay held, so a later call tries again.
    bool DisconnectDevice();

    bool DeviceOFF();
    bool DeviceON();
    // Restarts the device and, when it accepted, disconnects (the device goes away).
    bool DeviceRestart();
    bool DisableProtect();
    bool EnableProtect();
    // Sets the main value; with write the device stores it. *protectState receives the
    // protection state the device reports.
    bool SetMainValue(std::int32_t value, bool write, std::uint8_t* protectState);
    // Reads the stored main value back; *set tells whether one was stored.
    bool GetWriteValue(std::int32_t* value, bool* set, std::uint8_t* protectState);
    // Three temperatures, each 0 to 65535 in the device's units.
    bool GetTemperature(std::int32_t* tmp1, std::int32_t* tmp2, std::int32_t* tmp3);
    bool GetExternalInput(bool* input);

    // Why this thread's last command or connection on this object failed, or
    // FailureKind::None when it succeeded. Each thread sees the reason of its own call, so
    // read it right after the call that returned false, on the same thread. A connection
    // whose status is not 0 or 7 says why through its status; its failure is that of the
    // identification command it ran, if any.
    Failure LastFailure() const;

private:
    explicit HalvoDevice(std::unique_ptr<platform::Platform>&& owned);
    HalvoDevice(platform::Platform& platform, std::unique_ptr<platform::Platform>&& owned);

    void ClearDeviceParam();
    Failure ExchangeCommand(const protocol::Packet& command, protocol::Packet& reply);
    // Records why the calling thread's command ended as it did; true when it succeeded.
    bool Finish(Failure failure) {
        failures.Record(failure);
        return failure.kind == FailureKind::None;
    }
    bool GetDeviceInfo();
    bool GetDeviceParam();
    bool SetTempProtect(std::uint8_t state);
    bool DeviceMenu(std::uint8_t power);

    void Clear();
    // Runs both identification commands on the interface held; a failure clears the
    // identity and sets *USBFlag to the status given for it.
    bool Identify(std::uint8_t* USBFlag, ConnectionStatus infoFailed, ConnectionStatus paramFailed);
    void ReleaseHeldHandles();

    platform::InterfaceHandle MyWinUSBInterfaceHandle;
    platform::DeviceHandle MyDeviceHandle;
    bool checkProgram1;
    detail::TicketLock TRB;  // the exchange lock: callers take turns in arrival order
    std::uint8_t firmDeviceID;
    std::string stringDeviceName;
    std::string stringDeviceForm;
    std::string stringDeviceType;
    std::string stringDeviceConnect;
    std::string stringDeviceLine;
    std::string stringDeviceVersion;
    std::uint32_t deviceID;
    std::uint32_t deviceNumStart;
    std::uint32_t deviceTimeAtConnect;

    // Guards the identity fields above so that a getter copies each one whole; it is
    // never held while talking to the device.
    mutable std::mutex identityLock;
    std::unique_ptr<platform::Platform> ownedPlatform;
    platform::Platform& usedPlatform;
    // The path of the device whose handles are held, so that a refused open can tell a
    // repeated connection of that device from a connection of another one.
    std::u16string heldPath;
    detail::Recovery recovery;  // guarded by TRB
    detail::FailureSlots failures;
};

}  // namespace HalvoInterface

#endif
