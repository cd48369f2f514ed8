"""Simulated-device profiles, read the way halvoctl reads ``--sim=PROFILE.json``: the profile
and the traces its devices replay are read here and handed to the library as text."""

import json
import os
from pathlib import Path
from typing import Any, List, Mapping, NamedTuple, Optional, Union

from ._errors import ProfileError

#: What ``Device(sim=...)`` takes: True for one healthy device, a profile's path, or the
#: profile itself as a dict.
SimSource = Union[bool, str, "os.PathLike[str]", Mapping[str, Any]]


class SimSetup(NamedTuple):
    source: str  #: names the profile in messages: its path, or "sim" for a dict
    profile: Optional[bytes]  #: the JSON text; None for one healthy device
    traces: List[Optional[bytes]]  #: per device of the profile, the text of its replay trace


def _replays(profile: bytes) -> List[Optional[str]]:
    """Per device, the trace file its "replay" key names. A profile that is not what it should
    be is left to the library, whose message names the key at fault."""
    try:
        data = json.loads(profile)
    except ValueError:
        return []
    devices = data.get("devices") if isinstance(data, dict) else None
    if not isinstance(devices, list):
        return []
    return [d.get("replay") if isinstance(d, dict) and isinstance(d.get("replay"), str) else None for d in devices]


def _checked(text: bytes, what: str) -> bytes:
    # The library takes C strings: a NUL would end the text early, and quietly.
    if b"\0" in text:
        raise ProfileError(f"{what}: contains a NUL byte")
    return text


def read_sim(sim: SimSource) -> SimSetup:
    """Reads a profile (a path, or a dict dumped to JSON) and the traces its devices replay,
    relative to the profile's folder (to the current folder for a dict)."""
    if sim is True:
        return SimSetup("sim", None, [])
    if isinstance(sim, Mapping):
        source, base = "sim", Path.cwd()
        profile = json.dumps(sim).encode("utf-8")
    elif isinstance(sim, (str, os.PathLike)):
        path = Path(sim)
        source, base = str(path), path.parent
        profile = _checked(_read(path, f"{source}: cannot read the profile"), source)
    else:
        raise TypeError(f"sim must be True, a profile's path or a dict, not {type(sim).__name__}")
    traces: List[Optional[bytes]] = []
    for index, replay in enumerate(_replays(profile)):
        if replay is None:
            traces.append(None)
            continue
        key = f"{source}: devices[{index}].replay"
        trace = base / replay
        traces.append(_checked(_read(trace, f"{key}: cannot read the trace {trace}"), f"{key}: {trace}"))
    return SimSetup(source, profile, traces)


def _read(path: Path, what: str) -> bytes:
    """The file's bytes; a file that cannot be read raises ProfileError saying why."""
    try:
        return path.read_bytes()
    except FileNotFoundError as error:
        raise ProfileError(f"{what}: no such file (looked for {path.absolute()})") from error
    except IsADirectoryError as error:
        raise ProfileError(f"{what}: it is a directory, not a file") from error
    except PermissionError as error:
        raise ProfileError(f"{what}: permission denied (make it readable)") from error
    except OSError as error:
        raise ProfileError(f"{what}: {error.strerror or error}") from error
