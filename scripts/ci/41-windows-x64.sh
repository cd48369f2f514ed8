# The x64 Windows build (mingw-w64): the whole suite, the Windows backend and its tests, run
# under Wine.
set -euo pipefail
source scripts/ci/common.sh
source scripts/ci/wine.sh
halvo_build windows-x64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" -DHALVO_BUILD_BENCH=OFF
halvo_wine_start
halvo_ctest windows-x64
