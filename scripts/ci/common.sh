# Shared by the stages: configure, build and test one configuration.
#   halvo_build DIR [cmake options...]
#   halvo_ctest DIR [ctest options...]
halvo_build() {
  local dir="$HALVO_TEST_ROOT/$1"; shift
  cmake -S . -B "$dir" -G Ninja -DHALVO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$HALVO_JOBS"
}

halvo_ctest() {
  local dir="$HALVO_TEST_ROOT/$1"; shift
  ctest --test-dir "$dir" -j "$HALVO_JOBS" --output-on-failure --timeout 300 "$@"
}
