"""A Python host on the real USB stack: halvo.Device() on the guest's device. One line per step,
"ok" or "FAIL"; exit 0 only when every step worked. restart(wait=) connects again to the device
back from its restart, which the kernel announces as a new device."""
import sys
import time

import halvo

failed = False


def step(ok: bool, what: str, detail: object = "") -> None:
    global failed
    print(f"{'ok  ' if ok else 'FAIL'} python: {what}{': ' if detail != '' else ''}{detail}", flush=True)
    failed = failed or not ok


def main() -> int:
    listed = halvo.list_devices()
    step(len(listed) == 1 and listed[0].path.startswith("usb:"), "list_devices", listed)
    with halvo.Device() as device:
        step(device.summary == "PROFI Inductance FULL HP 1.03" and device.id == "305419896", "identity",
             f"{device.summary}, id {device.id}")
        temperatures = device.temperatures()
        step(tuple(temperatures) == (10000, 65535, 0), "temperatures", temperatures)
        step(device.external_input() is True, "external input")
        device.set_value(-2, write=True)
        stored = device.value()
        step(stored.value == -2 and stored.set, "set_value, value", stored)
        started = time.monotonic()
        status = device.restart(wait=10)
        took = time.monotonic() - started
        step(device.connected and status == 0, "restart(wait=10)", f"status {status} after {took:.1f} s")
        step(tuple(device.temperatures()) == (10000, 65535, 0), "temperatures after the restart")
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except halvo.Error as error:
        step(False, "unexpected error", f"{type(error).__name__}: {error}")
        sys.exit(1)
