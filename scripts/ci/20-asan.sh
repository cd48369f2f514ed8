# AddressSanitizer and UndefinedBehaviorSanitizer over every test.
set -euo pipefail
source scripts/ci/common.sh
halvo_build asan -DCMAKE_BUILD_TYPE=Debug -DHALVO_SANITIZE=address -DHALVO_BUILD_BENCH=OFF
halvo_ctest asan
