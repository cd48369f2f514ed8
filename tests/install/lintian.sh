#!/usr/bin/env bash
# Runs lintian on every package in DEB_DIR and fails on any error or warning it does not find
# overridden; each override (packaging/debian/PACKAGE.lintian-overrides) must say why on the
# comment lines right above it.
#   lintian.sh DEB_DIR OVERRIDES_DIR
set -euo pipefail
debs=$1 overrides=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

for file in "$overrides"/*.lintian-overrides; do
  [ -e "$file" ] || continue
  awk -v file="$file" '
    /^[[:space:]]*#/ { reason = 1; next }
    /^[[:space:]]*$/ { reason = 0; next }
    !reason { printf "%s:%d: an override without a reason (a comment line above it): %s\n", file, NR, $0; bad = 1 }
    { reason = 0 }
    END { exit bad }' "$file" || fail "unexplained lintian overrides"
done

shopt -s nullglob
packages=("$debs"/*.deb)
[ ${#packages[@]} -gt 0 ] || fail "no packages in $debs"
# Overridden tags are shown too (with O:), so that the log says what was let through.
if ! lintian --fail-on error,warning --display-info --show-overrides \
       "${packages[@]}" 2>&1; then
  fail "lintian finds errors or warnings in the packages (above); fix them, or override one in" \
       "packaging/debian/PACKAGE.lintian-overrides with the reason on a comment line above it"
fi
echo "lintian: ${#packages[@]} packages without errors or warnings"
