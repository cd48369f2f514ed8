#ifndef HALVOINTERFACE_C_HANDLEFAILURE_H
#define HALVOINTERFACE_C_HANDLEFAILURE_H

#include <HalvoInterface/Failure.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace HalvoInterface::c {

// How the last command or connect made on one handle ended, whichever thread made it: for hosts
// whose calls on a handle move between threads (a LabVIEW node set to run in any thread), where
// the per-thread LastFailure of the device object answers another thread's call. Written by
// the thread that made the call, right after it; read by any. The lock makes a record whole;
// what it records is meaningful when the host does not make two calls on the handle at once.
class HandleFailure {
public:
    // A command (`call` is the C function's name, a static text) ended with `failure`.
    void Command(const char* call, Failure failure) noexcept;
    // halvo_connect_device ended: connected or not, its status, the open's last-error code and
    // the failure of the identification command it ran (None when it ran none, or none failed).
    void Connect(bool connected, std::uint8_t status, std::uint32_t openError, Failure failure) noexcept;

    // The failure: that of the command, or for a connect that failed the identification
    // command's, else NotConnected. None after a call that succeeded, and before the first.
    Failure Last() const noexcept;
    // The same in words, naming the call ("" after a success); a failed connect adds its status's
    // meaning and advice, or the open's error.
    std::string Words() const;

private:
    struct Record {
        const char* call = nullptr;
        Failure failure{FailureKind::None, 0};
        bool connectFailed = false;
        std::uint8_t status = 0;
        std::uint32_t openError = 0;
    };

    Record Copy() const noexcept;
    void Store(const Record& record) noexcept;

    mutable std::mutex lock;
    Record last;
};

}  // namespace HalvoInterface::c

#endif
