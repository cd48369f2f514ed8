"""Bench code tested as it is: while a test uses ``halvo_sim``, the ``halvo.Device()`` that the
code makes itself connects to the fixture's simulated devices; ``HALVO_SIM`` does the same for
a whole program. The record and the controls belong to the simulated device, not the object."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import halvo


# ---- bench code, as a bench program has it: it opens and closes its own device --------------

def store_and_read(value, readings=2, index=0):
    with halvo.Device(index=index) as device:
        device.set_value(value, write=True)
        return device.id, [device.temperatures() for _ in range(readings)]


def identities():
    return [(listed.index, listed.id) for listed in halvo.list_devices()]


# ---- the tests ------------------------------------------------------------------------------

def test_the_bench_codes_own_device_is_the_fixtures(halvo_sim):
    halvo_sim.sim.set_temperatures([(1, 2, 3), (4, 5, 6)])
    halvo_sim.sim.clear_received()
    device_id, readings = store_and_read(-2)
    assert (device_id, readings) == ("305419896", [(1, 2, 3), (4, 5, 6)])
    # What it sent, read after it closed its object: its connection, the value, two readings.
    assert [(r.command, r.arguments) for r in halvo_sim.sim.received()] == [
        ("device_info", {}), ("device_param", {}), ("set_value", {"value": -2, "write": True}),
        ("readings", {}), ("readings", {})]
    # It took the device over; the fixture's object connects again and sees the state it left.
    assert not halvo_sim.connected
    halvo_sim.connect()
    assert halvo_sim.value() == halvo.StoredValue(-2, True, 0)


@pytest.mark.halvo_profile({"devices": [{"param": {"id": 7}, "temperatures": [7, 7, 7]},
                                        {"param": {"id": 8}, "temperatures": [8, 8, 8]}]})
def test_each_device_of_the_profile_has_its_index(halvo_sim):
    assert identities() == [(0, "7"), (1, "8")]
    assert halvo_sim.connected  # listing left the fixture's connection alone
    assert store_and_read(5, readings=1, index=1) == ("8", [(8, 8, 8)])
    assert halvo_sim.connected and halvo_sim.value().value == 0  # device 0 was not touched
    second = halvo.Device(index=1).sim  # the controls of device 1, as the code left it
    assert [r.command for r in second.received()][-2:] == ["set_value", "readings"]


@pytest.mark.halvo_profile({"devices": [{"silent": ["0xD6"]}]}, timeout=0.03)
def test_the_fixtures_faults_reach_the_bench_code(halvo_sim):
    with pytest.raises(halvo.CommandTimeout):
        store_and_read(1)
    halvo_sim.sim.go_silent("temperatures", False)
    assert store_and_read(1, readings=1)[1] == [(10000, 65535, 0)]


def test_outside_the_fixture_sim_false_keeps_to_usb_and_the_record_outlives_the_object():
    device = halvo.Device(sim=True)
    with device:
        device.temperatures()
    assert [r.command for r in device.sim.received()] == ["device_info", "device_param", "readings"]
    assert device.sim.commands_received == 3
    device.sim.set_input(False)  # the controls too
    with pytest.raises(halvo.DeviceClosed):
        device.temperatures()


def test_sim_false_is_a_usb_device_even_under_the_fixture(halvo_sim):
    with pytest.raises(halvo.Error, match="this is a USB device"):
        halvo.Device(sim=False).sim


PROGRAM = """
import halvo
with halvo.Device() as device:
    print(device.id, device.temperatures())
with halvo.Device() as device:
    print(len(device.sim.received()))
print([listed.id for listed in halvo.list_devices()])
"""


@pytest.mark.parametrize("value, out", [
    ("1", "305419896 Temperatures(t1=10000, t2=65535, t3=0)\n5\n['305419896']\n"),
    ("PROFILE", "7 Temperatures(t1=1, t2=2, t3=3)\n5\n['7', '8']\n"),
])
def test_halvo_sim_puts_a_whole_program_on_simulated_devices(write_profile, value, out):
    profile = write_profile({"devices": [{"param": {"id": 7}, "temperatures": [1, 2, 3]}, {"param": {"id": 8}}]})
    given = str(profile) if value == "PROFILE" else value
    environment = dict(os.environ, HALVO_SIM=given, PYTHONPATH=str(Path(halvo.__file__).parent.parent))
    run = subprocess.run([sys.executable, "-c", PROGRAM], env=environment, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    # One state for the program: the second object sees what the first one sent.
    assert run.stdout == out
    said = [line for line in run.stderr.splitlines() if line.startswith("halvo: HALVO_SIM=")]
    assert said == [f"halvo: HALVO_SIM={given}: " +
                    ("one healthy simulated device" if value == "1" else f"the simulated devices of {given}") +
                    " instead of the USB devices (unset HALVO_SIM to use them)"]
