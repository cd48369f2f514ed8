# Wine for the Windows stages, sourced after common.sh.
#   halvo_wine_start [wine32]   a prefix of its own under /tmp and a running server; all of
#                                it goes when the stage ends. "wine32": also needs 32-bit Wine.
# The server and the prefix's services are started here, with their descriptors away from
# the terminal: started later under ctest, or inside a pipe, they can hang the run for good.
halvo_wine_start() {
  if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
    echo "wine is not installed: run scripts/install-deps --all" >&2
    return 1
  fi
  # Without 32-bit Wine, 32-bit programs print nothing and exit 0.
  if [ "${1:-}" = wine32 ] && [ ! -x /usr/lib/wine/wine ]; then
    echo "32-bit Wine (wine32:i386) is not installed: run scripts/install-deps --all" >&2
    return 1
  fi
  HALVO_WINE_DIR=$(mktemp -d /tmp/halvo-wine.XXXXXX)
  export WINEPREFIX="$HALVO_WINE_DIR/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  trap halvo_wine_stop EXIT
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >/dev/null 2>&1
}

halvo_wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  rm -rf "$HALVO_WINE_DIR"
}
