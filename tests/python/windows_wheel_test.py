"""The Windows wheel, built from the mingw-w64 cross build, by its contents: running it needs a
Windows Python, which the build machine does not have. Its tag names the build's
architecture, it holds the package's modules, py.typed and the plugin's entry point, the
version is CMake's, the metadata names the MIT licence and carries LICENSE, and HalvoInterface.dll is of that architecture with every DLL it and its
runtime DLLs import either bundled or part of Windows.

    windows_wheel_test.py BUILD_DIR WORK_DIR OBJDUMP"""

import json
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path
from typing import Set

SOURCE = Path(__file__).resolve().parents[2]
# Shipped with every Windows: what the library may import without bringing it.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "setupapi.dll", "winusb.dll", "advapi32.dll", "ntdll.dll",
                "user32.dll", "ucrtbase.dll"}
MACHINES = {"win_amd64": 0x8664, "win32": 0x14C}  # the PE header's machine field


def machine(dll: bytes) -> int:
    pe = int.from_bytes(dll[0x3C:0x40], "little")
    assert dll[pe:pe + 4] == b"PE\0\0", "not a PE file"
    return int.from_bytes(dll[pe + 4:pe + 6], "little")


def imports(objdump: str, path: Path) -> Set[str]:
    listing = subprocess.run([objdump, "-p", str(path)], check=True, capture_output=True, text=True).stdout
    return {line.split(":", 1)[1].strip().lower() for line in listing.splitlines() if "DLL Name:" in line}


def main() -> int:
    build, work, objdump = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    manifest = json.loads((build / "python" / "wheel.json").read_text())
    subprocess.run([sys.executable, str(SOURCE / "python" / "wheel.py"), str(work / "dist")], check=True,
                   env={"HALVO_BUILD_DIR": str(build), "PATH": "/usr/bin:/bin"})
    wheel, = (work / "dist").glob("halvo-*.whl")
    problems = []
    expected = f"halvo-{manifest['version']}-py3-none-{manifest['platform']}.whl"
    if wheel.name != expected:
        problems.append(f"the wheel is {wheel.name}, not {expected}")
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        archive.extractall(work / "unpacked")
    package = work / "unpacked" / "halvo"
    modules = {f"halvo/{p.name}" for p in (SOURCE / "python" / "halvo").iterdir() if p.suffix in (".py", ".typed")}
    bundled = {item["to"] for item in manifest["files"]}
    for name in sorted(modules | {f"halvo/{dll}" for dll in bundled} | {"halvo/_version.py"}):
        if name not in names:
            problems.append(f"{name} is missing")
    if (package / "_version.py").read_text() != f'VERSION = "{manifest["version"]}"\n':
        problems.append("_version.py does not hold CMake's project version")
    info = work / "unpacked" / f"halvo-{manifest['version']}.dist-info"
    if "[pytest11]\nhalvo = halvo.testing" not in (info / "entry_points.txt").read_text():
        problems.append("the pytest11 entry point is missing")
    if "License: MIT\n" not in (info / "METADATA").read_text():
        problems.append("the metadata does not name the MIT licence")
    if not (info / "LICENSE").is_file() or (info / "LICENSE").read_bytes() != (SOURCE / "LICENSE").read_bytes():
        problems.append("the wheel's LICENSE is missing or not the repository's")
    if machine((package / "HalvoInterface.dll").read_bytes()) != MACHINES[manifest["platform"]]:
        problems.append(f"HalvoInterface.dll is not built for {manifest['platform']}")
    available = {name.lower() for name in bundled} | WINDOWS_DLLS
    for dll in sorted(bundled):
        for needed in sorted(imports(objdump, package / dll) - available):
            problems.append(f"{dll} imports {needed}, which is neither in the wheel nor part of Windows")
    for problem in problems:
        print(problem)
    print(f"{wheel.name}: {len(names)} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
