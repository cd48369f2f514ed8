# The ordinary build: every test.
set -euo pipefail
source scripts/ci/common.sh
halvo_build plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
halvo_ctest plain
