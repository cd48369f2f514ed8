# Every fuzz target for a bounded time each (HALVO_FUZZ_SECONDS, default 60), in one build of
# its own. A target passes when it ran that long without a crash, a hang or a broken
# invariant; each prints its executions and coverage. Then N passed, N failed.
set -euo pipefail
export HALVO_FUZZ_BUILD="$HALVO_TEST_ROOT/fuzz"
seconds="${HALVO_FUZZ_SECONDS:-60}"
passed=0 failed=0
for target in $(fuzz/run --list); do
  if fuzz/run "$target" "$seconds"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
