"""How the package finds the library: HALVO_LIBRARY, or beside the package."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import halvo

PACKAGE = Path(halvo.__file__).parent
SCRIPT = "import halvo\nwith halvo.Device(sim=True) as d: print(d.summary)\n"


def run(script, env, cwd):
    return subprocess.run([sys.executable, "-c", script], env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=60)


def test_a_library_beside_the_package_is_found(tmp_path):
    built = os.environ.get("HALVO_LIBRARY")
    if not built:
        pytest.skip("HALVO_LIBRARY does not name the library under test")
    shutil.copytree(PACKAGE, tmp_path / "halvo", ignore=shutil.ignore_patterns("__pycache__", "_installed.py"))
    shutil.copy(built, tmp_path / "halvo" / halvo._library._NAMES[0])
    env = {k: v for k, v in os.environ.items() if k not in ("HALVO_LIBRARY", "PYTHONPATH")}
    result = run(SCRIPT, env, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "PROFI Inductance FULL HP 1.03\n"


def test_the_library_says_its_version():
    version = halvo.library_version()
    assert re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", version), version
    # From the source tree the package has no version of its own (a wheel writes it).
    if halvo.__version__ != "0+unknown":
        assert halvo.__version__ == version


def test_a_library_that_cannot_be_loaded_is_named(tmp_path):
    not_a_library = tmp_path / "libHalvoInterface.so.1"
    not_a_library.write_text("nothing")
    env = dict(os.environ, HALVO_LIBRARY=str(not_a_library), PYTHONPATH=str(PACKAGE.parent))
    result = run(SCRIPT, env, tmp_path)
    assert result.returncode != 0
    assert "halvo.LibraryError: HALVO_LIBRARY: cannot load " + str(not_a_library) in result.stderr


def test_a_library_without_a_function_of_this_package_is_named(monkeypatch):
    class OlderLibrary:
        """Implements the interface version, but not every function this package calls."""

        def __init__(self, path):
            self.halvo_abi_version = lambda: halvo._library.ABI_VERSION

    monkeypatch.setattr(halvo._library.ctypes, "CDLL", OlderLibrary)
    with pytest.raises(halvo.LibraryError, match="old.so has no halvo_open_native: the library is older"):
        halvo._library._open("old.so")
