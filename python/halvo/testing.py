"""A pytest plugin for tests of one's own bench code on a simulated device, registered as
``halvo`` through the ``pytest11`` entry point (installed with the package, however it was
installed; from a source tree, ``pytest -p no:halvo -p halvo.testing``, which keeps out the
entry point of a copy installed beside it).

The ``halvo_sim`` fixture yields a connected :class:`halvo.Device` on a simulated device, its
controls on ``.sim`` (:class:`halvo.Sim`); it disconnects and closes after the test. While the
test runs, every ``halvo.Device()`` made without ``sim=`` (by the code under test) connects to
the same simulated devices, each index its own, and ``halvo.list_devices()`` lists them: a
bench program is tested unchanged. A device takes one connection at a time: an object that
connects to a device another one holds takes it over (the other is disconnected; connect it
again to use it). The controls and the record belong to the simulated device, so
``halvo_sim.sim.received()`` shows what the code sent after it closed its own object. The
profile (halvoctl's ``--sim=FILE`` format, see docs/profiles.md) comes from a marker, or from
``indirect`` parametrization, else one healthy device::

    @pytest.mark.halvo_profile({"devices": [{"temperatures": [1, 2, 3]}]}, timeout=0.05)
    def test_reads(halvo_sim): ...

    @pytest.mark.parametrize("halvo_sim", ["bench.json", {"devices": [{}]}], indirect=True)
    def test_each(halvo_sim): ...

A profile file's relative path, and the ``replay`` of a profile given as a dict, are taken from
the test file's folder. :func:`ramp` and
:func:`noise` make temperatures that change, for ``halvo_sim.sim.set_temperatures``.
"""

import random
from pathlib import Path
from typing import Any, Iterator, List, Mapping, Sequence, Tuple, Union

import pytest

from ._arguments import seconds
from ._device import Device
from ._profile import SimSource, read_sim
from ._sim import Reading
from ._simbench import SimBench, installed

MARKER = "halvo_profile"


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers", f"{MARKER}(profile, timeout=1.0): the simulated device of the halvo_sim fixture: a profile "
                   "(dict) or its file (relative to the test file), and the read time-out in seconds")


def _profile(source: Any, test_file: Path) -> SimSource:
    if isinstance(source, (str, Path)):
        path = Path(source)
        return path if path.is_absolute() else test_file.parent / path
    if isinstance(source, Mapping):
        return _replays_beside(source, test_file.parent)
    if source is True:
        return source
    raise TypeError(f"halvo_sim: a profile is a dict or a file's path, not {type(source).__name__}")


def _replays_beside(profile: Mapping[str, Any], folder: Path) -> Mapping[str, Any]:
    """The profile with each device's relative ``replay`` taken from ``folder``, as a profile
    file's are from its own: where pytest was started from does not matter."""
    devices = profile.get("devices")
    if not isinstance(devices, list):
        return profile  # the library says what is wrong with it
    placed = [dict(d, replay=str(folder / d["replay"])) if isinstance(d, Mapping) and isinstance(d.get("replay"), str)
              else d for d in devices]
    return dict(profile, devices=placed)


@pytest.fixture
def halvo_sim(request: pytest.FixtureRequest) -> Iterator[Device]:
    """A connected :class:`halvo.Device` on a simulated device; its controls are ``.sim``."""
    marker = request.node.get_closest_marker(MARKER)
    source: Any = getattr(request, "param", True)
    timeout = 1.0
    if marker is not None:
        if len(marker.args) > 1 or set(marker.kwargs) - {"timeout"}:
            raise TypeError(f"{MARKER} takes a profile and timeout=SECONDS")
        source = marker.args[0] if marker.args else True
        timeout = marker.kwargs.get("timeout", timeout)
    timeout_ms = round(seconds("timeout", timeout, 0.001, 60) * 1000)
    bench = SimBench(read_sim(_profile(source, Path(str(request.node.fspath)))), timeout_ms)
    try:
        with installed(bench), Device(timeout=timeout) as device:
            yield device
    finally:
        bench.close()


Temperature = Union[int, Sequence[int]]


def _triple(value: Temperature, name: str) -> Tuple[int, int, int]:
    values = [value] * 3 if isinstance(value, int) else list(value)
    if len(values) != 3:
        raise ValueError(f"{name}: one temperature or three, not {len(values)}")
    return (int(values[0]), int(values[1]), int(values[2]))


def ramp(start: Temperature, stop: Temperature, steps: int) -> List[Reading]:
    """``steps`` readings from ``start`` to ``stop`` (each one temperature for all three
    sensors, or three), evenly spaced, both ends included, rounded to whole units."""
    if isinstance(steps, bool) or not isinstance(steps, int) or steps < 2:
        raise ValueError(f"ramp: steps is an int of at least 2 (both ends), not {steps!r}")
    first, last = _triple(start, "ramp: start"), _triple(stop, "ramp: stop")
    return [(round(first[0] + (last[0] - first[0]) * i / (steps - 1)),
             round(first[1] + (last[1] - first[1]) * i / (steps - 1)),
             round(first[2] + (last[2] - first[2]) * i / (steps - 1))) for i in range(steps)]


def noise(center: Temperature, spread: int, *, seed: int) -> Iterator[Reading]:
    """Endless readings around ``center``, each temperature within ``spread`` units of it
    (uniform, kept within 0 to 65535), the same sequence for the same ``seed``."""
    if isinstance(spread, bool) or not isinstance(spread, int) or spread < 0:
        raise ValueError(f"noise: spread is an int of at least 0, not {spread!r}")
    middle = _triple(center, "noise: center")
    generator = random.Random(seed)
    while True:
        yield (max(0, min(0xFFFF, middle[0] + generator.randint(-spread, spread))),
               max(0, min(0xFFFF, middle[1] + generator.randint(-spread, spread))),
               max(0, min(0xFFFF, middle[2] + generator.randint(-spread, spread))))


__all__ = ["halvo_sim", "noise", "ramp"]
