"""Messages that say what to do: a closed device, an argument of the wrong type, seconds given
as milliseconds, and a failed connection with the advice halvoctl gives."""

import pytest

import halvo

from conftest import SHORT


@pytest.mark.parametrize("call", [
    lambda d: d.connect(),
    lambda d: d.temperatures(),
    lambda d: d.set_value(1),
    lambda d: d.summary,
    lambda d: d.disconnect(),
], ids=["connect", "temperatures", "set_value", "summary", "disconnect"])
def test_a_closed_device_raises_device_closed(call):
    device = halvo.Device(sim=True)
    device.close()
    with pytest.raises(halvo.DeviceClosed, match="the device is closed: make a new halvo.Device") as raised:
        call(device)
    assert isinstance(raised.value, halvo.Error) and isinstance(raised.value, ValueError)


@pytest.mark.parametrize("make, message", [
    (lambda: halvo.Device("0", sim=True), r"index is an int, not str \(convert the text first: int\('0'\)\)"),
    (lambda: halvo.Device(1.5, sim=True), r"index is an int, not float$"),
    (lambda: halvo.Device(sim=True, timeout="1"), r"timeout is in seconds \(a number\), not str"),
])
def test_a_wrong_type_names_the_argument_and_the_type_wanted(make, message):
    with pytest.raises(TypeError, match=message):
        make()


@pytest.mark.parametrize("call, message", [
    (lambda d: d.set_value("5"), r"value is an int, not str \(convert the text first: int\('5'\)\)"),
    (lambda d: d.set_value(5, write="yes"), r"write is a bool, not str"),
    (lambda d: d.restart(wait="5"), r"wait is in seconds \(a number\), not str"),
])
def test_a_wrong_type_in_a_command_names_the_argument(halvo_sim, call, message):
    with pytest.raises(TypeError, match=message):
        call(halvo_sim)
    assert halvo_sim.sim.received()[-1].code != 0xD2  # nothing was sent for it


@pytest.mark.parametrize("timeout, hint", [
    (1000, "did you mean 1000 ms? write timeout=1$"),
    (250, "did you mean 250 ms? write timeout=0.25$"),
    (60000, "did you mean 60000 ms? write timeout=60$"),
    (60.5, "did you mean 60.5 ms? write timeout=0.0605$"),
    (600000, None),
])
def test_a_timeout_beyond_a_minute_asks_whether_milliseconds_were_meant(timeout, hint):
    with pytest.raises(ValueError, match=r"timeout: .* s is out of range \(0.001 to 60 s\)") as raised:
        halvo.Device(sim=True, timeout=timeout)
    if hint is None:
        assert "did you mean" not in str(raised.value)
    else:
        assert raised.value.args[0].endswith(hint.rstrip("$")), raised.value


@pytest.mark.parametrize("profile, status, advice", [
    ({"devices": []}, 2, "plug the device in or check the index"),
    ({"devices": [{"info": {"line": 1}}]}, 5, "check that it is powered and runs its firmware, then retry"),
    ({"devices": [{"hardware_id": "USB\\VID_04D8&PID_00E0"}]}, 8, "check the index"),
])
def test_a_failed_connection_says_what_to_do(profile, status, advice):
    with pytest.raises(halvo.ConnectError) as raised:
        with halvo.Device(sim=profile, timeout=SHORT):
            pass
    error = raised.value
    assert error.status == status and error.advice == advice
    assert str(error).endswith(f"(status {status}): {advice}"), error
    assert halvo.Status(status).advice() == advice


def test_a_connection_has_no_advice():
    assert halvo.Status.HELD_INTERFACE_ANSWERED.advice() == ""
