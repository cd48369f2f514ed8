"""What goes wrong is raised with what it means: connection statuses, refused commands,
releases that fail."""

import pytest

import halvo

from conftest import SHORT


@pytest.mark.parametrize("device, status, meaning", [
    ({"faults": {"init": "fail"}}, 0, "opened, but its interface did not start"),
    ({"faults": {"enumerate": "no_more_items"}}, 1, "no more items at that index"),
    (None, 2, "no device at that index"),
    ({"faults": {"hardware_id_alloc": "fail"}}, 3, "no memory for the hardware ID"),
    ({"faults": {"detail_alloc": "fail"}}, 4, "no memory for the device path"),
    ({"info": {"line": 1}}, 5, "did not identify itself (device information)"),
    ({"silent": ["0x24"]}, 6, "did not identify itself (device parameters)"),
    ({"hardware_id": "USB\\VID_04D8&PID_00E0"}, 8, "not our device, or it could not be opened"),
])
def test_each_failed_status_raises_with_its_meaning(device, status, meaning):
    profile = {"devices": [] if device is None else [device]}
    with pytest.raises(halvo.ConnectError) as raised:
        with halvo.Device(sim=profile, timeout=SHORT):
            pass
    error = raised.value
    assert error.status == status and isinstance(error.status, halvo.Status)
    assert meaning in error.meaning and meaning in str(error)
    assert f"(status {status})" in str(error) and error.index == 0
    assert error.open_error == 0


def test_an_open_refused_names_the_fix():
    device = halvo.Device(sim={"devices": [{"faults": {"open": "fail"}}]})
    with pytest.raises(halvo.ConnectError, match="access denied: on Linux install the udev rule") as raised:
        device.connect()
    assert raised.value.status == halvo.Status.NOT_OURS_OR_NOT_OPENED
    assert raised.value.open_error == 5
    assert not device.connected
    device.close()


def test_a_failed_attempt_releases_what_it_opened():
    # Status 5 leaves the device open in the library; the package lets go of it, so that the
    # next attempt opens afresh instead of reporting the held connection (status 7 or 8).
    device = halvo.Device(sim={"devices": [{"info": {"line": 1}}]}, timeout=SHORT)
    for _ in range(2):
        with pytest.raises(halvo.ConnectError) as raised:
            device.connect()
        assert raised.value.status == halvo.Status.INFO_FAILED
    device.close()


def test_a_command_without_an_answer_raises_after_the_time_out():
    with halvo.Device(sim={"devices": [{"silent": ["0xD6"]}]}, timeout=SHORT) as device:
        with pytest.raises(halvo.CommandError, match="GetTemperature: the device refused or did not answer") as raised:
            device.temperatures()
        assert raised.value.command == "GetTemperature"
        device.on()  # other commands still work


def test_a_refused_reply_raises():
    with halvo.Device(sim={"devices": [{"replies": {"0xD0": "00"}}]}) as device:
        with pytest.raises(halvo.CommandError, match="SetMainValue"):
            device.set_value(1)


def test_a_release_that_fails_is_raised_at_the_end_of_the_block():
    with pytest.raises(halvo.CommandError, match="could not be released"):
        with halvo.Device(sim={"devices": [{"faults": {"close": "fail"}}]}):
            pass


def test_a_failing_release_does_not_hide_the_error_in_flight():
    with pytest.raises(KeyError):
        with halvo.Device(sim={"devices": [{"faults": {"close": "access_violation"}}]}):
            raise KeyError("the bench script's own error")


def test_every_error_is_a_halvo_error():
    for kind in (halvo.ConnectError, halvo.CommandError, halvo.ProfileError, halvo.LibraryError):
        assert issubclass(kind, halvo.Error)
    assert issubclass(halvo.ProfileError, ValueError) and issubclass(halvo.LibraryError, OSError)
