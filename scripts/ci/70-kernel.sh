# The real USB stack: Debian's own kernel in QEMU guests, with the simulator's device model on
# the guest's USB controller (tests/kernel/). The plain stage's build, reused (a no-op when that
# stage ran), so that each configuration is built once. Here a guest that cannot run fails: QEMU,
# busybox-static, cpio and the kernel package must be there (HALVO_KERNEL_REQUIRED=1), and a
# kernel test that ctest still reports as skipped fails the stage.
set -euo pipefail
source scripts/ci/common.sh
halvo_build plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
export HALVO_KERNEL_REQUIRED=1
log="$HALVO_TEST_ROOT/plain/kernel-ctest.log"
rc=0
halvo_ctest plain -L kernel --no-tests=error 2>&1 | tee "$log" || rc=$?
if grep -qE '\*\*\*Skipped|Not Run' "$log"; then
  echo "kernel: a test was skipped or not run; the stage needs every one to run" >&2
  exit 1
fi
exit $rc
