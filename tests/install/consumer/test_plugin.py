"""The pytest plugin as the installed package registers it: pytest run without -p finds the
fixture halvo_sim and knows its marker (with --strict-markers an unknown one is an error)."""
import pytest


@pytest.mark.halvo_profile({"devices": [{"temperatures": [1, 2, 3]}]})
def test_the_fixture_on_the_markers_profile(halvo_sim):
    assert tuple(halvo_sim.temperatures()) == (1, 2, 3)
