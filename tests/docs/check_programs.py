#!/usr/bin/env python3
"""Checks that every code block the documents mark as a complete program still works.

A block is marked by the line `<!-- complete program -->` right before its opening fence (an
HTML comment: GitHub shows nothing of it). By the fence's language:

    cpp      compiled and linked as C++11 against the built library, every warning an error
    c        compiled and linked as C99 against the built library (halvo.h)
    sh       run by bash -e -o pipefail in an empty folder, halvoctl on PATH; each full-line
             comment `# text` is a line the commands must print, in that order (a timestamp
             such as 2024-05-01T12:34:56.789Z stands for any, "..." for any text)
    python   run with the built package

    check_programs.py --source-dir DIR --work-dir DIR --cxx CXX --cc CC --library FILE
                      --include-dirs A|B --definitions X|Y --tool-dir DIR --python-dir DIR

The documents are README.md and docs/*.md of the source folder. Prints one line per block and
exits 1 when any fails, when a marker stands anywhere but before a fence, or when nothing at
all is marked.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

MARKER = "<!-- complete program -->"
FENCE = re.compile(r"^```(\w*)\s*$")
TIMESTAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"
LANGUAGES = ("cpp", "c", "sh", "python")


class Block:
    def __init__(self, document, line, language, text):
        self.document, self.line, self.language, self.text = document, line, language, text

    def where(self):
        return f"{self.document}:{self.line} ({self.language})"


def marked_blocks(path, shown):
    """The marked blocks of one document; a marker that does not stand before a fence of a
    known language is an error."""
    lines = path.read_text(encoding="utf-8").splitlines()
    blocks, errors = [], []
    for i, line in enumerate(lines):
        if line.strip() != MARKER:
            continue
        opening = FENCE.match(lines[i + 1]) if i + 1 < len(lines) else None
        if not opening or opening.group(1) not in LANGUAGES:
            errors.append(f"{shown}:{i + 1}: the marker must stand right before a fence of "
                          f"{', '.join(LANGUAGES)}")
            continue
        end = next((j for j in range(i + 2, len(lines)) if lines[j].startswith("```")), None)
        if end is None:
            errors.append(f"{shown}:{i + 2}: the block never ends")
            continue
        blocks.append(Block(shown, i + 2, opening.group(1), "\n".join(lines[i + 2:end]) + "\n"))
    return blocks, errors


def run(command, cwd, env=None, timeout=120):
    try:
        done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, f"did not end within {timeout} s"
    return done.returncode, done.stdout


def compile_block(block, folder, args):
    if block.language == "cpp":
        source, compiler, flags = folder / "program.cpp", args.cxx, ["-std=c++11", "-pthread"]
    else:
        source, compiler, flags = folder / "program.c", args.cc, ["-std=c99"]
    source.write_text(block.text)
    command = [compiler, *flags, "-Wall", "-Wextra", "-Wpedantic", "-Werror",
               *(f"-I{d}" for d in args.include_dirs if d),
               *(f"-D{d}" for d in args.definitions if d),
               str(source), "-o", str(folder / "program"), args.library,
               f"-Wl,-rpath,{Path(args.library).parent}"]
    code, output = run(command, folder)
    return code == 0, output


def expected_lines(text):
    return [line[2:] for line in text.splitlines() if line.startswith("# ")]


def pattern(expected):
    parts = [re.escape(part).replace(re.escape("..."), ".*") for part in re.split(TIMESTAMP, expected)]
    return re.compile(TIMESTAMP.join(parts) + r"\Z")


def missing_output(text, output):
    """The first documented line the output lacks (in order), or None."""
    lines = output.splitlines()
    at = 0
    for expected in expected_lines(text):
        wanted = pattern(expected)
        while at < len(lines) and not wanted.match(lines[at]):
            at += 1
        if at == len(lines):
            return expected
        at += 1
    return None


def run_block(block, folder, args):
    env = dict(os.environ)
    if block.language == "sh":
        env["PATH"] = f"{args.tool_dir}{os.pathsep}{env.get('PATH', '')}"
        script = folder / "program.sh"
        script.write_text(block.text)
        code, output = run(["bash", "-e", "-o", "pipefail", str(script)], folder, env)
        if code == 0:
            missing = missing_output(block.text, output)
            if missing is not None:
                return False, f"{output}\nthe output lacks the documented line: {missing}"
        return code == 0, output
    env["HALVO_LIBRARY"] = args.library
    env["PYTHONPATH"] = args.python_dir
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    script = folder / "program.py"
    script.write_text(block.text)
    code, output = run([sys.executable, str(script)], folder, env)
    return code == 0, output


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source-dir", "--work-dir", "--cxx", "--cc", "--library", "--tool-dir",
                   "--python-dir"):
        parser.add_argument(option, required=True)
    parser.add_argument("--include-dirs", type=lambda s: s.split("|"), default=[])
    parser.add_argument("--definitions", type=lambda s: s.split("|"), default=[])
    args = parser.parse_args()

    source = Path(args.source_dir)
    work = Path(args.work_dir)
    work.mkdir(parents=True, exist_ok=True)
    failed, checked = [], 0
    documents = [source / "README.md", *sorted((source / "docs").glob("*.md"))]
    for path in documents:
        blocks, errors = marked_blocks(path, path.relative_to(source).as_posix())
        failed += errors
        for block in blocks:
            folder = Path(tempfile.mkdtemp(prefix="block-", dir=work))
            check = compile_block if block.language in ("cpp", "c") else run_block
            ok, output = check(block, folder, args)
            checked += 1
            print(f"{'ok  ' if ok else 'FAIL'} {block.where()}")
            if ok:
                shutil.rmtree(folder)
            else:
                print("    " + "\n    ".join((output or "").rstrip().splitlines()))
                failed.append(block.where())
    if checked == 0:
        failed.append(f"no block is marked {MARKER}")
    print(f"{checked} marked blocks, {len(failed)} failed")
    for f in failed:
        print(f"failed: {f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
