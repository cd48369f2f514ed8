"""The exceptions of the package and the connection statuses."""

import enum
from typing import Optional, cast


class Status(enum.IntEnum):
    """The connection statuses that connecting reports: the values of the library's
    ``ConnectionStatus`` (``HALVO_STATUS_...`` in halvo.h, explained in the README's table).
    :meth:`meaning` says what one means, in the library's words."""

    OPENED_OR_IDENTIFIED = 0
    NO_MORE_ITEMS = 1
    NO_INTERFACE = 2
    NO_MEMORY_FOR_HARDWARE_ID = 3
    NO_MEMORY_FOR_DETAIL = 4
    INFO_FAILED = 5
    PARAM_FAILED = 6
    HELD_INTERFACE_ANSWERED = 7
    NOT_OURS_OR_NOT_OPENED = 8
    HELD_PARAM_FAILED = 9

    def meaning(self, connected: bool = False) -> str:
        """What the status means, e.g. ``"no device at that index"`` (the library's
        ``halvo_status_meaning``); ``connected`` is whether connecting succeeded, since status 0
        means two things."""
        from . import _library  # here, not at the top: _library imports this module
        return _library.status_meaning(self, connected)

    def advice(self) -> str:
        """What to do about a failed connection with this status, e.g. ``"plug the device in or
        check the index"`` (the library's ``halvo_status_advice``, the words halvoctl gives);
        empty where there is nothing to do."""
        from . import _library
        return _library.status_advice(self)


class Error(Exception):
    """Every error of this package."""


class LibraryError(Error, OSError):
    """The HalvoInterface library could not be found or loaded, or does not fit this package."""


class ProfileError(Error, ValueError):
    """A simulated-device profile, or a trace it replays, cannot be used. The message names the
    file and the key at fault, e.g. ``bench.json: devices[0].info.line: 256 is out of range (0 to 255)``."""


class DeviceClosed(Error, ValueError):
    """A call on a :class:`halvo.Device` after :meth:`~halvo.Device.close` (or the end of its
    ``with`` block). A closed object cannot connect again: make a new one. A ``ValueError`` too,
    as a closed file's is."""


class ConnectError(Error):
    """Connecting failed.

    ``status`` is the connection status (a :class:`Status`), or None when a search by
    identification number found no device or several; ``meaning`` says what the status means;
    ``advice`` what to do about it (the library's words, as halvoctl gives them, e.g. "plug the
    device in or check the index"; empty where there is nothing to do);
    ``open_error`` is the last-error code of the open that failed (5 access denied, 170 busy,
    0 when the open worked or none was tried); ``index`` is the device's index, when one was tried.
    """

    def __init__(self, message: str, status: Optional[int], meaning: str, *, index: Optional[int] = None,
                 open_error: int = 0, advice: str = "") -> None:
        super().__init__(message)
        self.status: Optional[Status] = None if status is None else _as_status(status)
        self.meaning = meaning
        self.advice = advice
        self.index = index
        self.open_error = open_error


class CommandError(Error):
    """A command failed: the device did not answer in time, answered wrongly, went away, or the
    object is not connected. ``command`` names the library's method, e.g. ``"GetTemperature"``;
    ``reason`` is the library's stable word for why (``"timeout"``, ``"wrong_reply_code"``,
    ``"short_reply"``, ``"device_gone"``, ``"not_connected"``, ..., see the README's table of failure words) and ``detail``
    its number (the milliseconds waited for ``timeout``, the bytes delivered for
    ``short_reply``, the code received for ``wrong_reply_code``, else 0). The message is the
    library's description, e.g. ``GetTemperature: no reply within 1000 ms: check that ...``.
    Where a reason fits a built-in exception, a subclass is raised: :class:`CommandTimeout`,
    :class:`DeviceGone`."""

    def __init__(self, command: str, message: str, reason: str, detail: int = 0) -> None:
        super().__init__(f"{command}: {message}")
        self.command = command
        self.reason = reason
        self.detail = detail


class CommandTimeout(CommandError, TimeoutError):
    """The device did not answer within the time-out (``reason`` ``"timeout"``, ``detail`` the
    milliseconds waited)."""


class DeviceGone(CommandError, ConnectionError):
    """The device went away: unplugged, restarted or powered off (``reason`` ``"device_gone"``)."""


# The reasons that have a class of their own.
_COMMAND_ERRORS = {"timeout": CommandTimeout, "device_gone": DeviceGone}


def _command_error(command: str, message: str, reason: str, detail: int) -> CommandError:
    return _COMMAND_ERRORS.get(reason, CommandError)(command, message, reason, detail)


def _as_status(value: int) -> Status:
    """The Status of a value. One the library does not know stays a plain int, typed as a
    Status since it compares as one (every status the library reports is a Status)."""
    try:
        return Status(value)
    except ValueError:
        return cast(Status, value)
