"""The Linux wheel as a user installs it: built from the library of a CMake build, installed
with pip into a fresh venv without the network, then the package's tests run against the
installed copy, outside the source tree (no HALVO_LIBRARY, no PYTHONPATH), with the pytest
plugin registered by its entry point. The library it carries must need no more of the system
than docs/python.md states (wheel_floor.py).

    installed_wheel_test.py BUILD_DIR WORK_DIR [OBJDUMP]"""

import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path
from typing import Any, List

import wheel_floor

SOURCE = Path(__file__).resolve().parents[2]


def run(command: List[object], **options: Any) -> "subprocess.CompletedProcess[str]":
    print("+", " ".join(str(part) for part in command), flush=True)
    return subprocess.run([str(part) for part in command], check=True, **options)


def main() -> int:
    build, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    env = {k: v for k, v in os.environ.items() if k not in ("HALVO_LIBRARY", "PYTHONPATH", "PYTHONHOME")}
    run([sys.executable, SOURCE / "python" / "wheel.py", work / "dist"], env=dict(env, HALVO_BUILD_DIR=str(build)))
    wheel, = (work / "dist").glob("halvo-*-py3-none-linux_*.whl")
    with zipfile.ZipFile(wheel) as archive:
        library, = [name for name in archive.namelist() if name.startswith("halvo/libHalvoInterface.so")]
        archive.extract(library, work / "unpacked")
    objdump = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else "objdump"
    above = wheel_floor.problems(work / "unpacked" / library, objdump, SOURCE / "docs" / "python.md")
    if above:
        print("\n".join(above))
        return 1

    # Debian's pytest comes from the system's packages; halvo only from the wheel.
    run([sys.executable, "-m", "venv", "--system-site-packages", work / "venv"])
    python = work / "venv" / "bin" / "python"
    run([python, "-m", "pip", "install", "--no-index", "--no-deps", "--quiet", wheel], env=env, cwd=work)
    shutil.copytree(SOURCE / "python" / "tests", work / "tests", ignore=shutil.ignore_patterns("__pycache__"))

    found = run([python, "-c", "import halvo; print(halvo.__file__); print(halvo.__version__); "
                 "print(halvo.library_version())"], env=env, cwd=work, capture_output=True, text=True).stdout.split("\n")
    version = (build / "python" / "wheel.json").read_text().split('"version": "')[1].split('"')[0]
    if not found[0].startswith(str(work / "venv")) or found[1] != version or found[2] != version:
        print(f"halvo imported from {found[0]}, version {found[1]}, library {found[2]}: not the installed wheel "
              f"{version}")
        return 1
    # The tool of the same build names the same version, its own and its library's.
    tool = build / "tools" / "halvoctl"
    if tool.exists():
        said = run([tool, "--version"], capture_output=True, text=True).stdout
        if not said.startswith(f"halvoctl {version} (library {version}, "):
            print(f"halvoctl --version says {said!r}, the wheel is {version}")
            return 1
    # The suite without -p halvo.testing: the fixture comes from the entry point.
    return subprocess.run([str(python), "-m", "pytest", "-q", "-p", "no:cacheprovider", "--basetemp",
                           str(work / "tmp"), str(work / "tests")], env=env, cwd=work).returncode


if __name__ == "__main__":
    sys.exit(main())
