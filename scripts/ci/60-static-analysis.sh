# Static analysis of the library (HalvoInterface/): clang-tidy with the checks in .clang-tidy,
# on the Linux and the Windows build, and cppcheck; then the Python package with mypy --strict.
# Each C++ tool reads the compile commands of a configuration of its own, so it sees the
# library exactly as this machine builds it.
# One line per tool, then N passed, N failed.
set -euo pipefail
source scripts/ci/common.sh
dir="$HALVO_TEST_ROOT/static"
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DHALVO_BUILD_TESTS=OFF -DHALVO_BUILD_TOOLS=OFF -DHALVO_BUILD_BENCH=OFF >/dev/null
library="$PWD/HalvoInterface/"
passed=0 failed=0

verdict() {  # verdict TOOL LOG RC
  if [ "$3" -eq 0 ]; then
    echo "$1: clean"; passed=$((passed + 1))
  else
    sed 's/\x1b\[[0-9;]*m//g' "$2" | grep -E '(warning|error|style|performance|portability):' || cat "$2"
    echo "$1: FAILED"; failed=$((failed + 1))
  fi
}

rc=0
run-clang-tidy -p "$dir" -quiet -j "$HALVO_JOBS" "$library" >"$dir/clang-tidy.log" 2>&1 || rc=$?
verdict clang-tidy "$dir/clang-tidy.log" $rc

# The Windows build of the library (its backend, and the Windows side of every file), as
# clang sees it for the x64 mingw-w64 target: the same checks.
windows="$HALVO_TEST_ROOT/static-windows"
cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DHALVO_BUILD_TESTS=OFF -DHALVO_BUILD_TOOLS=OFF -DHALVO_BUILD_BENCH=OFF >/dev/null
scripts/ci/windows-compile-db.py "$windows" "$windows/clang" x86_64-w64-mingw32
rc=0
run-clang-tidy -p "$windows/clang" -quiet -j "$HALVO_JOBS" "$library" >"$windows/clang-tidy.log" 2>&1 || rc=$?
verdict "clang-tidy (Windows)" "$windows/clang-tidy.log" $rc

# useStlAlgorithm only prefers std::transform to a plain loop: a matter of taste, not a fault.
rc=0
cppcheck --project="$dir/compile_commands.json" --file-filter="$library*" --std=c++17 \
  --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 --quiet \
  --suppress=missingIncludeSystem --suppress=useStlAlgorithm -j "$HALVO_JOBS" >"$dir/cppcheck.log" 2>&1 || rc=$?
verdict cppcheck "$dir/cppcheck.log" $rc

# The package, the wheel's builder and its tests' scripts (setup.py is left out: Debian's
# setuptools has no type information).
rc=0
(cd python && /usr/bin/python3 -m mypy --strict --cache-dir="$dir/mypy-cache" halvo wheel.py ../tests/python/*.py) \
  >"$dir/mypy.log" 2>&1 || rc=$?
verdict "mypy --strict" "$dir/mypy.log" $rc

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
