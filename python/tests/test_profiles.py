"""Profiles from a file or a dict, and the traces they replay, read the way halvoctl reads them."""

import os
import time

import pytest

import halvo

from conftest import SHORT, TRACE


def test_a_profile_file_replays_its_trace_from_the_profile_folder(write_profile, tmp_path, monkeypatch):
    profile = write_profile({"devices": [{}, {"replay": "traces/session.trace"}]}, "bench/profile.json")
    (tmp_path / "bench" / "traces").mkdir()
    (tmp_path / "bench" / "traces" / "session.trace").write_text(TRACE)
    monkeypatch.chdir(tmp_path)  # not the profile's folder
    with halvo.Device(1, sim=os.path.join("bench", "profile.json"), timeout=SHORT) as device:
        assert (device.line, device.id, device.time) == ("BASIC", "7", "1h 0min")
        assert device.temperatures() == (1, 2, 3)
        # That code's recording is used up: no reply.
        with pytest.raises(halvo.CommandError):
            device.temperatures()
    with halvo.Device(0, sim=profile) as device:  # a path object; the device without replay
        assert device.line == "PROFI"


def test_a_dict_is_a_profile_and_its_replay_is_relative_to_the_current_folder(tmp_path, monkeypatch):
    (tmp_path / "session.trace").write_text(TRACE)
    monkeypatch.chdir(tmp_path)
    with halvo.Device(sim={"devices": [{"replay": "session.trace"}]}) as device:
        assert device.id == "7"
    with halvo.Device(sim={"devices": [{"input": False, "temperatures": [4, 5, 6]}]}) as device:
        assert device.temperatures() == (4, 5, 6) and device.external_input() is False


def test_a_profile_rehearses_a_device_that_goes_away_and_comes_back():
    # Numbered replies tell which operating command since power-up a reading answered (the
    # identification that connecting sends is not counted). The device vanishes after its third
    # answer, comes back 50 ms later, and again vanishes after three answers.
    profile = {"devices": [{"number_replies": True, "faults": {"unplug_after": 3, "replug_after_ms": 50}}]}
    with halvo.Device(sim=profile, timeout=SHORT) as device:
        assert device.temperatures().t1 == 1
        with pytest.raises(halvo.DeviceGone):
            device.temperatures()
        deadline = time.monotonic() + 10
        while True:
            try:
                device.connect()
                break
            except halvo.ConnectError as error:
                assert error.status == halvo.Status.NO_INTERFACE and time.monotonic() < deadline
                time.sleep(0.01)
        assert device.temperatures().t1 == 2  # the command refused while it was gone did not count
        with pytest.raises(halvo.DeviceGone):
            device.temperatures()


@pytest.mark.parametrize("profile, message", [
    ({"devices": [{"info": {"line": 256}}]}, "profile.json: devices[0].info.line: 256 is out of range (0 to 255)"),
    ({"Devices": []}, "profile.json: Devices: unknown key (known here: devices)"),
    ({"devices": [{"replay": "missing.trace"}]}, "profile.json: devices[0].replay: cannot read the trace "),
])
def test_a_profile_that_cannot_be_used_names_the_file_and_the_key(write_profile, profile, message):
    path = write_profile(profile)
    with pytest.raises(halvo.ProfileError) as raised:
        halvo.Device(sim=path)
    assert str(raised.value).startswith(str(path.parent / message))


def test_a_trace_that_cannot_be_read_back_names_its_line(write_profile, tmp_path):
    (tmp_path / "bad.trace").write_text("> 20\nhello\n")
    path = write_profile({"devices": [{"replay": "bad.trace"}]})
    with pytest.raises(halvo.ProfileError, match=r"devices\[0\]\.replay \(bad\.trace\): line 2: neither a command"):
        halvo.Device(sim=path)


def test_text_that_is_not_a_profile(tmp_path):
    for name, content in (("syntax.json", b"{\"devices\": ["), ("nul.json", b"{}\0")):
        (tmp_path / name).write_bytes(content)
        with pytest.raises(halvo.ProfileError, match=name):
            halvo.Device(sim=tmp_path / name)
    with pytest.raises(TypeError):
        halvo.Device(sim=3)
