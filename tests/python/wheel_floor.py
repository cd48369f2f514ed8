"""The oldest system the Linux wheel runs on, as docs/python.md states it, against what the
library it carries asks of the system: the highest symbol versions it needs of glibc, of the C++
runtime and of libgcc (objdump -T), and the libusb functions it calls (libusb versions none).
Used by installed_wheel_test.py."""

import re
import subprocess
from pathlib import Path
from typing import Dict, List, Tuple

# The floor, as docs/python.md states it: glibc 2.34; the C++ runtime and libgcc of GCC 12
# (GLIBCXX_3.4.30, CXXABI_1.3.13, GCC_12.0); libusb 1.0.16.
FLOOR: Dict[str, Tuple[int, ...]] = {
    "GLIBC": (2, 34),
    "GLIBCXX": (3, 4, 30),
    "CXXABI": (1, 3, 13),
    "GCC": (12, 0),
}
STATED = ["glibc 2.34", "GLIBCXX_3.4.30", "libusb 1.0.16"]

# Every libusb function that 1.0.16 has and the library may call. A function outside it may be
# newer than the floor: check libusb's history before adding it here, or raise the floor.
LIBUSB_1_0_16 = {
    "libusb_alloc_transfer", "libusb_attach_kernel_driver", "libusb_bulk_transfer", "libusb_cancel_transfer",
    "libusb_claim_interface", "libusb_clear_halt", "libusb_close", "libusb_control_transfer",
    "libusb_detach_kernel_driver", "libusb_error_name", "libusb_exit", "libusb_free_config_descriptor",
    "libusb_free_device_list", "libusb_free_transfer", "libusb_get_active_config_descriptor",
    "libusb_get_bus_number", "libusb_get_config_descriptor", "libusb_get_device", "libusb_get_device_address",
    "libusb_get_device_descriptor", "libusb_get_device_list", "libusb_get_device_speed",
    "libusb_get_port_numbers", "libusb_get_string_descriptor_ascii", "libusb_get_version",
    "libusb_handle_events", "libusb_handle_events_completed", "libusb_handle_events_timeout",
    "libusb_handle_events_timeout_completed", "libusb_init", "libusb_interrupt_transfer",
    "libusb_kernel_driver_active", "libusb_open", "libusb_ref_device", "libusb_release_interface",
    "libusb_reset_device", "libusb_set_auto_detach_kernel_driver", "libusb_set_configuration",
    "libusb_set_debug", "libusb_submit_transfer", "libusb_unref_device",
}


def _version(text: str) -> Tuple[int, ...]:
    return tuple(int(part) for part in text.split("."))


def needs(library: Path, objdump: str) -> Tuple[Dict[str, Tuple[int, ...]], Dict[str, List[str]], List[str]]:
    """The highest version of each versioned library the library asks for, the symbols that ask
    for it, and the libusb functions it calls."""
    table = subprocess.run([objdump, "-T", str(library)], check=True, capture_output=True, text=True).stdout
    highest: Dict[str, Tuple[int, ...]] = {}
    symbols: Dict[str, List[str]] = {}
    libusb: List[str] = []
    for line in table.splitlines():
        if "*UND*" not in line:
            continue
        name = line.split()[-1]
        if name.startswith("libusb_"):
            libusb.append(name)
        match = re.search(r"\(?\b(GLIBCXX|GLIBC|CXXABI|GCC)_([0-9.]+)\)?", line)
        if not match:
            continue
        family, version = match.group(1), _version(match.group(2))
        if version > highest.get(family, ()):
            highest[family] = version
            symbols[family] = []
        if version == highest[family]:
            symbols[family].append(name)
    return highest, symbols, sorted(libusb)


def problems(library: Path, objdump: str, docs: Path) -> List[str]:
    """What of the library is above the stated floor, and what of the floor docs/python.md does
    not state."""
    found: List[str] = []
    highest, symbols, libusb = needs(library, objdump)
    if "GLIBC" not in highest:
        found.append(f"objdump -T {library} shows no glibc symbol versions: cannot tell the floor")
    for family, version in highest.items():
        if version > FLOOR[family]:
            found.append(f"{library.name} needs {family}_{'.'.join(map(str, version))} "
                         f"({', '.join(symbols[family])}), above the floor "
                         f"{family}_{'.'.join(map(str, FLOOR[family]))}")
    newer = [name for name in libusb if name not in LIBUSB_1_0_16]
    if newer:
        found.append(f"{library.name} calls libusb functions the floor 1.0.16 may lack: {', '.join(newer)}")
    text = docs.read_text()
    found += [f"{docs} does not state the floor: no {stated!r}" for stated in STATED if stated not in text]
    return found
