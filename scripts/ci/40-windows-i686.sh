# The 32-bit x86 Windows build (mingw-w64): the whole suite, the Windows backend and its
# tests, run under Wine.
set -euo pipefail
source scripts/ci/common.sh
source scripts/ci/wine.sh
halvo_build windows-i686 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/i686-w64-mingw32.cmake" -DHALVO_BUILD_BENCH=OFF
halvo_wine_start wine32
halvo_ctest windows-i686
