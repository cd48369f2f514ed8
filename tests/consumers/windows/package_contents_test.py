"""What the unpacked Windows package holds, as a Windows developer who has nothing else reads it:
each problem names the file at fault.

    package_contents_test.py ZIP VERSION"""

import re
import sys
import zipfile
from pathlib import PurePosixPath
from typing import Dict, List


def crlf_problems(name: str, data: bytes) -> List[str]:
    """A text that Windows' editors and tools open: CRLF on every line."""
    if re.search(rb"(?<!\r)\n", data):
        return [f"{name}: a line ends in LF alone, not CRLF"]
    return []


def check(files: Dict[str, bytes], version: str) -> List[str]:
    problems: List[str] = []
    inf = "driver/halvo-winusb.inf"
    if not re.search(rb"\r\nDriverVer *= *[01][0-9]/[0-3][0-9]/20[0-9]{2}," + re.escape(version.encode()) + rb"\.0\r\n",
                     files.get(inf, b"")):
        problems.append(f"{inf}: DriverVer is not MM/DD/YYYY,{version}.0")
    problems += crlf_problems(inf, files.get(inf, b""))
    return problems


def main() -> int:
    zip_path, version = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(zip_path) as archive:
        names = [name for name in archive.namelist() if not name.endswith("/")]
        tops = {PurePosixPath(name).parts[0] for name in names}
        if len(tops) != 1:
            print(f"{zip_path}: not one top folder but {sorted(tops)}")
            return 1
        files = {str(PurePosixPath(*PurePosixPath(name).parts[1:])): archive.read(name) for name in names}
    problems = check(files, version)
    for problem in problems:
        print(problem)
    print(f"{zip_path}: {len(files)} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
