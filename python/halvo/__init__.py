"""Control of the USB device 04D8:00DF from Python, through the HalvoInterface library's C
interface (ctypes: nothing to compile).

    import halvo

    with halvo.Device(sim=True) as device:      # or halvo.Device() for the first USB device
        print(device.summary, device.id)
        device.set_value(-2, write=True)
        print(device.value(), device.temperatures(), device.external_input())

The library is looked for in HALVO_LIBRARY (a path), else beside this package, else where
``cmake --install`` put it, else by the system's search.
"""

from ._device import Device, StoredValue, Temperatures
from ._errors import (CommandError, CommandTimeout, ConnectError, DeviceGone, Error, LibraryError, ProfileError,
                      Status)

# Shown as halvo.Device, halvo.ConnectError, ... in messages and tracebacks.
for _public in (CommandError, CommandTimeout, ConnectError, Device, DeviceGone, Error, LibraryError, ProfileError,
                Status, StoredValue, Temperatures):
    _public.__module__ = __name__
del _public

__all__ = [
    "CommandError",
    "CommandTimeout",
    "ConnectError",
    "Device",
    "DeviceGone",
    "Error",
    "LibraryError",
    "ProfileError",
    "Status",
    "StoredValue",
    "Temperatures",
]
