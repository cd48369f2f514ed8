"""The device's commands as the simulator's controls name them: each code, the methods of
:class:`halvo.Device` that send it, and what a command received means."""

import struct
from dataclasses import dataclass, field
from typing import Any, Dict, Tuple, Union

#: Command code: the name a received one shows as, then the Device methods that send it
#: (connecting sends 0x20 and 0x24).
COMMANDS: Dict[int, Tuple[str, ...]] = {
    0x20: ("device_info",),
    0x24: ("device_param",),
    0xD0: ("set_value",),
    0xD2: ("value",),
    0xD4: ("protect",),
    0xD6: ("readings", "temperatures", "external_input"),
    0xD8: ("power", "on", "off", "restart"),
}
_BY_NAME = {name: code for code, names in COMMANDS.items() for name in names}
_POWER = {0: "off", 1: "on", 2: "restart"}

#: What the controls take for a command: its code, or the name of a method that sends it.
CommandLike = Union[int, str]


@dataclass(frozen=True)
class Received:
    """One command the simulated device received, decoded. ``command`` is the
    :class:`halvo.Device` method that sends it (``"set_value"``, ``"temperatures"``...; both
    reading methods send the same command, shown as ``"readings"``; connecting sends
    ``"device_info"`` and ``"device_param"``; an unknown code shows as ``"0xNN"``), ``code``
    its code, ``arguments`` what it carries (``{"value": -2, "write": True}`` for
    ``set_value``, ``{"enabled": True}`` for ``protect``, else empty) and ``packet`` its 64
    bytes (left out of comparisons and of the repr)."""

    command: str
    code: int
    arguments: Dict[str, Any] = field(default_factory=dict, hash=False)
    packet: bytes = field(default=bytes(64), repr=False, compare=False)


def command_code(command: CommandLike) -> int:
    """The code of a command, given as its code or as a method's name. A reply code (a
    command's code + 1), a code the device does not have, or a name of no command is refused."""
    if isinstance(command, str):
        if command not in _BY_NAME:
            raise ValueError(f"{command!r} sends no command; give one of {', '.join(sorted(_BY_NAME))} or a code")
        return _BY_NAME[command]
    if isinstance(command, bool) or not isinstance(command, int):
        raise TypeError(f"a command is a code or a method's name, not {type(command).__name__}")
    if command in COMMANDS:
        return command
    if command - 1 in COMMANDS:
        raise ValueError(f"0x{command:02X} is a reply code, not a command: give 0x{command - 1:02X}")
    known = ", ".join(f"0x{code:02X}" for code in COMMANDS)
    raise ValueError(f"0x{command & 0xFF:02X} is not a command of the device ({known})"
                     if 0 <= command <= 0xFF else f"{command} is not a command code (0 to 255)")


def decode(packet: bytes) -> Received:
    """What one received command packet means."""
    code = packet[0]
    arguments: Dict[str, Any] = {}
    if code == 0xD0:
        name = "set_value"
        arguments = {"value": struct.unpack(">i", packet[1:5])[0], "write": packet[6] == 1}
    elif code == 0xD4:
        name = "protect"
        arguments = {"enabled": packet[1] != 0}
    elif code == 0xD8:
        name = _POWER.get(packet[1], "power")
        if name == "power":
            arguments = {"power": packet[1]}
    elif code in COMMANDS:
        name = COMMANDS[code][0]
    else:
        name = f"0x{code:02X}"
    return Received(name, code, arguments, bytes(packet))
