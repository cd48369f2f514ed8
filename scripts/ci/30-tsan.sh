# ThreadSanitizer over the tests labelled concurrency, and a short soak (the build shortens
# it): it is slow, and races live there.
set -euo pipefail
source scripts/ci/common.sh
halvo_build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_SANITIZE=thread -DHALVO_BUILD_BENCH=OFF -DHALVO_BUILD_TOOLS=OFF
halvo_ctest tsan -L 'concurrency|soak'
