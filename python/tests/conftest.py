"""Shared by the package's tests. They run against the library that HALVO_LIBRARY names (ctest
sets it to the one just built), on simulated devices."""

import json

import pytest

pytest_plugins = ["pytester"]

# A recording for codes 0x20, 0x24 and 0xD6: a BASIC device with id 7 whose one reading is
# 1, 2, 3 with the input off.
TRACE = ("> 20\n< 21 94 01 03 02 00 02\n"
         "> 24\n< 25 07 00 00 00 03 00 00 00 24 00 00 00\n"
         "> d6\n< d7 01 00 02 00 03 00 00\n")

# Short, so that tests of silence end soon.
SHORT = 0.03


@pytest.fixture
def write_profile(tmp_path):
    """Writes a profile (a dict) as tmp_path/NAME and returns its path."""
    def write(profile, name="profile.json"):
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(profile))
        return path
    return write
