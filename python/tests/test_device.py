"""A device's whole session through the package, as a bench script sees it."""

import threading
import time

import pytest

import halvo


def test_a_healthy_device_answers_every_command():
    with halvo.Device(sim=True) as device:
        assert device.connected
        assert device.status == halvo.Status.OPENED_OR_IDENTIFIED
        assert (device.line, device.name, device.form, device.type, device.version) == \
            ("PROFI", "Inductance", "FULL", "HP", "1.03")
        assert device.summary == "PROFI Inductance FULL HP 1.03"
        assert (device.id, device.starts, device.time) == ("305419896", 5, "2h 46min")
        assert device.interface_version == "1.03"
        device.off()
        device.on()
        device.protect(True)
        device.protect(False)
        assert device.set_value(-2, write=True) == 0
        assert device.value() == halvo.StoredValue(value=-2, set=True, protect=0)
        assert device.temperatures() == (10000, 65535, 0)
        assert device.external_input() is True


def test_the_context_disconnects_and_closes():
    device = halvo.Device(sim=True)
    assert not device.connected and device.name == "No" and device.id == "0"
    with device:
        assert device.connected
    assert not device.connected
    with pytest.raises(ValueError, match="closed"):
        device.name
    device.close()  # again: nothing happens


def test_connecting_again_keeps_the_connection_held():
    device = halvo.Device(sim=True)
    assert device.connect() == halvo.Status.OPENED_OR_IDENTIFIED
    assert device.connect() == halvo.Status.HELD_INTERFACE_ANSWERED
    assert device.disconnect() is True
    assert device.disconnect() is False  # nothing held any more
    device.close()


def test_a_restart_leaves_the_device_disconnected():
    with halvo.Device(sim={"devices": [{"restart_delay_ms": 0}]}) as device:
        device.restart()
        assert not device.connected and device.name == "No"
        with pytest.raises(halvo.CommandError, match="on: not connected"):
            device.on()
        assert device.connect() == halvo.Status.OPENED_OR_IDENTIFIED


def test_without_a_connection_commands_say_so():
    device = halvo.Device(sim=True)
    for command in (device.on, device.temperatures, device.value, device.external_input):
        with pytest.raises(halvo.CommandError, match="not connected"):
            command()
    device.close()


@pytest.mark.parametrize("arguments, message", [
    ({"index": 0, "id": 1}, "index or id, not both"),
    ({"index": 2**31}, "index: 2147483648 is out of range"),
    ({"id": -1}, "id: -1 is out of range"),
    ({"id": 2**32}, "id: 4294967296 is out of range"),
    ({"timeout": 0}, r"timeout: 0 s is out of range \(0.001 to 60 s\)"),
    ({"timeout": 60.001}, r"timeout: 60.001 s is out of range \(0.001 to 60 s\)"),
    ({"timeout": 0.0004}, r"timeout: 0.0004 s is out of range"),
    ({"timeout": float("nan")}, r"timeout: nan s is out of range"),
    ({"id": "12x"}, r"id: '12x' is not a number \(decimal or 0x-hex"),
])
def test_bad_arguments_are_refused_before_anything_opens(arguments, message):
    with pytest.raises(ValueError, match=message):
        halvo.Device(sim=True, **arguments)


@pytest.mark.parametrize("call, message", [
    (lambda d: d.set_value(True), "value is an int, not bool"),
    (lambda d: d.set_value(1, write="no"), "write is a bool, not str"),
    (lambda d: d.set_value(1, write=1), "write is a bool, not int"),
])
def test_bools_and_ints_are_not_taken_for_each_other(call, message):
    with halvo.Device(sim=True) as device:
        sent = device.sim.commands_received
        with pytest.raises(TypeError, match=message):
            call(device)
        assert device.sim.commands_received == sent
    with pytest.raises(TypeError, match="index is an int, not bool"):
        halvo.Device(True)


def test_values_outside_32_bits_are_refused_not_wrapped():
    with halvo.Device(sim=True) as device:
        for value in (2**31, -(2**31) - 1):
            with pytest.raises(ValueError, match="value"):
                device.set_value(value)
        with pytest.raises(TypeError):
            device.set_value(1.5)
        assert device.set_value(-(2**31), write=True) == 0
        assert device.value().value == -(2**31)


def test_devices_of_one_profile_are_selected_by_index():
    profile = {"devices": [{"param": {"id": 7}}, {"param": {"id": 9}, "temperatures": [1, 2, 3]}]}
    with halvo.Device(1, sim=profile) as device:
        assert device.index == 1 and device.id == "9"
        assert device.temperatures() == (1, 2, 3)


def test_threads_share_one_device():
    # The C interface keeps no state of its own between calls: the library's thread contract
    # holds through it, each thread seeing its own commands' results.
    failures = []

    def work(number):
        for _ in range(50):
            if device.temperatures() != (10000, 65535, 0) or device.external_input() is not True:
                failures.append(number)

    with halvo.Device(sim=True) as device:
        threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert failures == []


def test_close_from_another_thread_waits_for_the_call_in_progress():
    device = halvo.Device(sim=True, timeout=0.2)
    device.connect()
    device.sim.go_silent("temperatures")
    sent = device.sim.commands_received
    outcome = []

    def read():
        try:
            device.temperatures()
        except halvo.CommandError as error:
            outcome.append(error.reason)

    reader = threading.Thread(target=read)
    reader.start()
    while device.sim.commands_received == sent:  # the reader now waits for a reply that never comes
        time.sleep(0.001)
    device.close()
    reader.join()
    assert outcome == ["timeout"]
    with pytest.raises(ValueError, match="the device is closed"):
        device.temperatures()
