#ifndef HALVO_USBREDIR_REDIRRELAY_H
#define HALVO_USBREDIR_REDIRRELAY_H

#include <HalvoInterface/platform/SimPlatform.h>

namespace halvo_redir {

// How one connection ended.
enum class Ended {
    PeerClosed,  // QEMU closed it (power-off, or its usb-redir device was deleted)
    DeviceBack,  // the device went away (a restart, an unplug fault) and is back: connect anew
    Failed,      // a socket error
};

// Serves one QEMU connection with a fresh RedirDevice, which runs on one end of a socket pair in
// a thread of its own while this side moves the bytes between the pair and QEMU.
//
// Two things a device does that one usbredir connection cannot say are done here:
// - A device that resets after its last reply (a restart) resets only once the host took that
//   reply. QEMU keeps interrupt IN data until its controller polls for it and drops what it holds
//   at a disconnect, so the device's disconnect is held back for a few polling intervals.
// - A device back from a restart is a new device on the bus. One usbredir connection announces
//   its device once, so the connection is closed once the model has the device back; QEMU's
//   chardev reconnects (reconnect=1) and the next connection announces it.
Ended ServeConnection(int qemu, const HalvoInterface::platform::SimDeviceConfig& config, bool verbose);

}  // namespace halvo_redir

#endif
