# The ordinary build: every test but the real-kernel guests (the kernel stage runs those on
# this build).
set -euo pipefail
source scripts/ci/common.sh
halvo_build plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
halvo_ctest plain -LE kernel
