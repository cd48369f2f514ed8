#!/usr/bin/env python3
"""Turns the compile commands of a mingw-w64 build into clang's, for clang-tidy:

    windows-compile-db.py BUILD_DIR OUT_DIR TRIPLET

clang is told the target and given the mingw compiler's own C++ headers (it would not find
them), and loses the one GCC option it does not know. OUT_DIR/compile_commands.json is written.
"""

import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

GCC_ONLY = {"-fno-keep-inline-dllexport"}


def cxx_include_dirs(compiler):
    probe = subprocess.run([compiler, "-xc++", "-E", "-v", "-"], input="",
                           capture_output=True, text=True, check=True)
    found = re.search(r"#include <\.\.\.> search starts here:\n(.*?)End of search list",
                      probe.stderr, re.S)
    # Only the C++ library's: clang keeps its own compiler headers.
    return [d for d in found.group(1).split() if "/include/c++" in d] if found else []


def main():
    build, out, triplet = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    entries = json.loads((build / "compile_commands.json").read_text())
    converted = []
    includes = None
    for entry in entries:
        args = shlex.split(entry["command"])
        if includes is None:
            includes = [f"-isystem{d}" for d in cxx_include_dirs(args[0])]
        args = ["clang++", f"--target={triplet}", *includes,
                *[a for a in args[1:] if a not in GCC_ONLY]]
        converted.append({"directory": entry["directory"], "file": entry["file"], "arguments": args})
    out.mkdir(parents=True, exist_ok=True)
    (out / "compile_commands.json").write_text(json.dumps(converted, indent=1))


if __name__ == "__main__":
    main()
