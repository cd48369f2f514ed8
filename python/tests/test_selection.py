"""Selecting a device by its identification number, wherever it is plugged in."""

import pytest

import halvo

PROFILE = {"devices": [{"param": {"id": 7}}, {"hardware_id": "USB\\VID_1234&PID_0001"},
                       {"param": {"id": 9}, "temperatures": [9, 9, 9]}, {"param": {"id": 7}}]}


def test_the_one_device_with_the_id_stays_connected():
    with halvo.Device(id=9, sim=PROFILE) as device:
        assert (device.index, device.id) == (2, "9")
        assert device.temperatures() == (9, 9, 9)
        # Connecting again asks the connection held, where it is.
        assert device.connect() == halvo.Status.HELD_INTERFACE_ANSWERED
        assert device.index == 2


@pytest.mark.parametrize("wanted, message", [
    (5, "no device has id 5 (present: index 0 id 7, index 1 status 8, index 2 id 9, index 3 id 7)"),
    (7, "2 devices have id 7, at index 0, 3: select one by index"),
])
def test_none_or_several_with_the_id_raise_naming_them(wanted, message):
    device = halvo.Device(id=wanted, sim=PROFILE)
    with pytest.raises(halvo.ConnectError) as raised:
        device.connect()
    assert str(raised.value) == message and raised.value.status is None
    assert not device.connected
    device.close()


def test_with_no_device_present_the_search_says_so():
    with pytest.raises(halvo.ConnectError, match=r"no device has id 1 \(present: none\)"):
        with halvo.Device(id=1, sim={"devices": []}):
            pass


def test_simulated_devices_stay_the_same_ones_across_a_search_by_id():
    # Each handle of a profile has devices of its own: a search must not swap them for new ones.
    with halvo.Device(id=9, sim=PROFILE) as device:
        device.set_value(42, write=True)
        device.sim.set_temperatures(1, 2, 3)
        assert device.disconnect()
        device.connect()
        assert device.index == 2 and device.value().value == 42 and device.temperatures() == (1, 2, 3)
