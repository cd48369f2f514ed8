# ThreadSanitizer over the tests labelled concurrency, a short soak (the build shortens it),
# and the dashboard's (a server with threads of its own): it is slow, and races live there.
set -euo pipefail
source scripts/ci/common.sh
halvo_build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_SANITIZE=thread -DHALVO_BUILD_BENCH=OFF
halvo_ctest tsan -L 'concurrency|soak|serve'
