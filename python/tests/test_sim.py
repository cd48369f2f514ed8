"""The simulator's controls (Device.sim) and the halvo_sim fixture's ways to get a profile."""

from pathlib import Path

import pytest

import halvo
from halvo.testing import noise, ramp

from conftest import SHORT, TRACE

QUICK = {"devices": [{"restart_delay_ms": 0}]}


@pytest.mark.halvo_profile(QUICK)
def test_received_commands_are_decoded(halvo_sim):
    halvo_sim.sim.clear_received()
    halvo_sim.set_value(-2, write=True)
    halvo_sim.set_value(7)
    halvo_sim.protect(True)
    halvo_sim.value()
    halvo_sim.temperatures()
    halvo_sim.off()
    halvo_sim.restart()
    assert halvo_sim.sim.received() == [
        halvo.Received("set_value", 0xD0, {"value": -2, "write": True}),
        halvo.Received("set_value", 0xD0, {"value": 7, "write": False}),
        halvo.Received("protect", 0xD4, {"enabled": True}),
        halvo.Received("value", 0xD2),
        halvo.Received("readings", 0xD6),
        halvo.Received("off", 0xD8),
        halvo.Received("restart", 0xD8),
    ]
    assert halvo_sim.sim.received()[0].packet[:7] == bytes([0xD0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 1])
    assert halvo_sim.sim.commands_received == 9  # with connecting's two


def test_an_unplugged_device_is_gone_until_replugged(halvo_sim):
    halvo_sim.sim.unplug()
    assert not halvo_sim.sim.present
    with pytest.raises(halvo.DeviceGone):
        halvo_sim.on()
    halvo_sim.sim.replug()
    assert halvo_sim.sim.present
    with pytest.raises(halvo.DeviceGone):  # old handles stay dead
        halvo_sim.on()
    halvo_sim.disconnect()
    halvo_sim.connect()
    halvo_sim.on()


@pytest.mark.halvo_profile(True, timeout=SHORT)
@pytest.mark.parametrize("command", [0xD6, "temperatures", "readings"])
def test_a_silent_command_times_out_until_it_answers_again(halvo_sim, command):
    halvo_sim.sim.go_silent(command)
    with pytest.raises(halvo.CommandTimeout):
        halvo_sim.temperatures()
    halvo_sim.on()  # the others still answer
    halvo_sim.sim.go_silent(command, silent=False)
    assert halvo_sim.temperatures() == (10000, 65535, 0)


@pytest.mark.halvo_profile(True, timeout=0.1)
def test_a_late_answer_times_out_and_never_answers_the_next_command(halvo_sim):
    # Replies 150 ms late to a read that waits 100 ms: it arrives while the next command waits
    # (by 200 ms), 50 ms from either edge. The next command resyncs first and throws it away.
    halvo_sim.sim.answer_late("value", 150)
    with pytest.raises(halvo.CommandTimeout):
        halvo_sim.value()
    halvo_sim.sim.answer_late("value", 0)
    halvo_sim.set_value(5, write=True)
    assert halvo_sim.value() == halvo.StoredValue(5, True, 0)


@pytest.mark.parametrize("given, readings", [
    ((1, 2, 3), [(1, 2, 3), (1, 2, 3)]),
    (([(1, 2, 3), (4, 5, 6)],), [(1, 2, 3), (4, 5, 6), (4, 5, 6)]),  # the last stays
    ((iter([(7, 8, 9)]),), [(7, 8, 9), (7, 8, 9)]),
    ((ramp(0, (100, 200, 300), steps=3),), [(0, 0, 0), (50, 100, 150), (100, 200, 300), (100, 200, 300)]),
])
def test_temperatures_fixed_or_one_after_another(halvo_sim, given, readings):
    halvo_sim.sim.set_temperatures(*given)
    assert [halvo_sim.temperatures() for _ in readings] == readings


def test_noise_is_the_same_for_the_same_seed_and_stays_in_range(halvo_sim):
    def take(seed, center=30000, spread=100):
        halvo_sim.sim.set_temperatures(noise(center, spread, seed=seed))
        return [halvo_sim.temperatures() for _ in range(20)]

    first = take(4)
    assert take(4) == first and take(5) != first
    assert all(29900 <= t <= 30100 for reading in first for t in reading)
    assert len(set(first)) > 1
    assert all(0 <= t <= 5 for reading in take(1, center=0, spread=5) for t in reading)


def test_the_input_can_be_switched(halvo_sim):
    halvo_sim.sim.set_input(False)
    assert halvo_sim.external_input() is False


@pytest.mark.parametrize("call, kind, message", [
    (lambda s: s.go_silent(0xD7), ValueError, "0xD7 is a reply code, not a command: give 0xD6"),
    (lambda s: s.go_silent(0x55), ValueError, "0x55 is not a command of the device"),
    (lambda s: s.go_silent(300), ValueError, "300 is not a command code"),
    (lambda s: s.go_silent("temperature"), ValueError, "'temperature' sends no command"),
    (lambda s: s.go_silent(1.0), TypeError, "a command is a code or a method's name"),
    (lambda s: s.answer_late(0xD6, -1), ValueError, "ms: -1 is out of range"),
    (lambda s: s.set_temperatures(1, 2), TypeError, "three temperatures, or one sequence"),
    (lambda s: s.set_temperatures(1, 2, 65536), ValueError, "65536 is out of range \\(0 to 65535"),
    (lambda s: s.set_temperatures([(1, 2, 3), (1, 2)]), ValueError, "reading 1: a reading is three"),
    (lambda s: s.set_temperatures([]), ValueError, "no readings given"),
    (lambda s: s.set_input(1), TypeError, "on is a bool"),
    (lambda s: s.go_silent(0xD6, "no"), TypeError, "silent is a bool, not str"),
    (lambda s: s.go_silent(0xD6, 0), TypeError, "silent is a bool, not int"),
    (lambda s: s.set_temperatures([1, 2, 3]), TypeError, "reading 0: a reading is three temperatures, not 1"),
    (lambda s: s.set_temperatures(None), TypeError, "three temperatures, or one sequence"),
])
def test_bad_controls_are_refused_and_change_nothing(halvo_sim, call, kind, message):
    with pytest.raises(kind, match=message):
        call(halvo_sim.sim)
    assert halvo_sim.temperatures() == (10000, 65535, 0)


def test_ramp_and_noise_refuse_what_makes_no_readings():
    for call in (lambda: ramp(0, 1, steps=1), lambda: ramp((0, 1), 1, steps=2),
                 lambda: next(noise(0, -1, seed=0))):
        with pytest.raises(ValueError):
            call()


def test_a_usb_device_has_no_sim_controls():
    device = halvo.Device()
    with pytest.raises(halvo.Error, match="sim: this is a USB device"):
        device.sim
    device.close()


@pytest.mark.parametrize("halvo_sim", [{"devices": [{"param": {"id": 11}}]}, "profiles/hot.json", True],
                         indirect=True)
def test_the_fixture_takes_a_profile_by_parameter(halvo_sim):
    assert halvo_sim.connected and halvo_sim.id in ("11", "305419896")


@pytest.mark.halvo_profile("profiles/hot.json")
def test_a_profile_file_is_found_beside_the_test_file(halvo_sim):
    assert halvo_sim.temperatures() == (60000, 60000, 60000) and halvo_sim.external_input() is False


def test_a_bad_marker_is_refused(pytester):
    pytester.makepyfile("""
        import pytest

        @pytest.mark.halvo_profile({}, retries=3)
        def test_bad(halvo_sim):
            pass
    """)
    result = pytester.runpytest("-p", "halvo.testing", "-p", "no:halvo")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(["*halvo_profile takes a profile and timeout=SECONDS*"])


def test_a_marker_dicts_replay_is_found_beside_the_test_file(pytester):
    # As for a profile file: where pytest was started from must not matter.
    tests = pytester.mkdir("bench")
    (tests / "session.trace").write_text(TRACE)
    (tests / "test_replayed.py").write_text(
        "import pytest\n\n"
        "@pytest.mark.halvo_profile({'devices': [{'replay': 'session.trace'}]})\n"
        "def test_replayed(halvo_sim):\n"
        "    assert halvo_sim.id == '7' and halvo_sim.temperatures() == (1, 2, 3)\n")
    result = pytester.runpytest("-p", "halvo.testing", "-p", "no:halvo", "bench")
    result.assert_outcomes(passed=1)


def test_the_docs_show_the_burn_in_example_as_it_runs_here():
    docs = Path(__file__).resolve().parents[2] / "docs" / "python.md"
    if not docs.exists():
        pytest.skip("beside an installed copy: no source tree")
    example = (Path(__file__).parent / "test_burn_in_example.py").read_text()
    assert f"```python\n{example}```" in docs.read_text()
