"""A user's burn-in routine and its tests on the halvo_sim fixture: the example of docs/python.md."""

import pytest

import halvo
from halvo.testing import noise, ramp

LIMIT = 50000  # raw units


def burn_in(device: halvo.Device, readings: int) -> str:
    """Switches the device on, reads the temperatures, and switches it off at once when one
    is over the limit or the device stops answering."""
    device.protect(True)
    device.on()
    try:
        for _ in range(readings):
            if max(device.temperatures()) > LIMIT:
                device.off()
                return "too hot"
    except halvo.CommandTimeout:
        return "no answer"
    device.off()
    return "passed"


def test_a_cool_device_passes(halvo_sim):
    halvo_sim.sim.set_temperatures(noise(20000, 500, seed=1))
    assert burn_in(halvo_sim, readings=100) == "passed"
    sent = [r.command for r in halvo_sim.sim.received() if r.command != "readings"]
    assert sent == ["device_info", "device_param", "protect", "on", "off"]


def test_a_device_that_heats_up_is_switched_off(halvo_sim):
    halvo_sim.sim.set_temperatures(ramp(40000, 60000, steps=11))  # +2000 per reading
    assert burn_in(halvo_sim, readings=100) == "too hot"
    assert halvo_sim.sim.received()[-1] == halvo.Received("off", 0xD8)
    assert sum(r.command == "readings" for r in halvo_sim.sim.received()) == 7  # 52000 > 50000


@pytest.mark.halvo_profile("profiles/hot.json")
def test_a_device_hot_from_the_start_is_switched_off(halvo_sim):
    assert burn_in(halvo_sim, readings=100) == "too hot"


@pytest.mark.halvo_profile({"devices": [{}]}, timeout=0.05)
def test_a_device_that_stops_answering_is_reported(halvo_sim):
    halvo_sim.sim.go_silent("temperatures")
    assert burn_in(halvo_sim, readings=100) == "no answer"
