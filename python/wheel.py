"""Builds the wheel of the package halvo into a folder, from the library that HALVO_BUILD_DIR
names (a CMake build), without writing into the source tree: the package's files are copied
to a temporary folder and built there, with Debian's setuptools and nothing from the network.

    HALVO_BUILD_DIR=build python3 python/wheel.py DIST_FOLDER

(cmake --build build --target halvo_python_wheel runs it.) Prints the wheel's path."""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def main() -> int:
    if len(sys.argv) != 2 or not os.environ.get("HALVO_BUILD_DIR"):
        print("usage: HALVO_BUILD_DIR=BUILD python3 python/wheel.py DIST_FOLDER", file=sys.stderr)
        return 2
    dist = Path(sys.argv[1]).resolve()
    dist.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="halvo-wheel-") as work:
        source = Path(work, "source")
        shutil.copytree(HERE / "halvo", source / "halvo",
                        ignore=shutil.ignore_patterns("__pycache__", "_installed.py", "_version.py", "*.so*", "*.dll"))
        for name in ("pyproject.toml", "setup.py"):
            shutil.copy(HERE / name, source / name)
        shutil.copy(HERE.parent / "LICENSE", source / "LICENSE")  # the wheel's metadata carries it
        built = Path(work, "dist")
        result = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation",
                                 "--no-index", "--quiet", "--wheel-dir", str(built), str(source)])
        if result.returncode != 0:
            return result.returncode
        wheels = list(built.glob("halvo-*.whl"))
        for wheel in wheels:
            shutil.copy(wheel, dist / wheel.name)
            print(dist / wheel.name)
    return 0 if wheels else 1


if __name__ == "__main__":
    sys.exit(main())
