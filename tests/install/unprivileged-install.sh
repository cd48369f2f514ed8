#!/usr/bin/env bash
# `cmake --install BUILD --prefix DIR` run by a normal user: it succeeds, writes nothing outside
# DIR and puts the udev rule under DIR with a message saying how to place it. Run as root, the
# install runs as nobody; then no file of nobody's may appear outside DIR either.
#   unprivileged-install.sh CMAKE BUILD_DIR WORK_DIR
# Exits 77 (skipped) where it cannot run as a normal user.
set -euo pipefail
cmake=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
mkdir "$prefix"
manifest="$build/install_manifest.txt"
fail() { echo "FAIL: $*" >&2; exit 1; }

dropped=false
if [ "$(id -u)" -eq 0 ]; then
  user=nobody dropped=true
  uid=$(id -u nobody 2>/dev/null) || { echo "skipped: no user nobody to install as"; exit 77; }
  gid=$(id -g nobody)
  as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"; }
  if ! as_user test -r "$build/cmake_install.cmake"; then
    echo "skipped: nobody cannot read the build tree $build; run the test as a normal user, or from a tree others may read"
    exit 77
  fi
  chown "$uid:$gid" "$prefix"
  # cmake --install writes its manifest into the build tree, which the user owns in real life.
  touch "$manifest"
  chown "$uid:$gid" "$manifest"
  trap 'chown 0:0 "$manifest"' EXIT
else
  user=$(id -un)
  as_user() { "$@"; }
fi

touch "$work/stamp"
sleep 0.01
if ! as_user "$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install as $user into $prefix failed"
fi
echo "installed as $user into $prefix"

# Every file the install wrote, as cmake lists it, lies under the prefix.
outside=$(grep -v "^$prefix/" "$manifest" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
[ -s "$manifest" ] || fail "the install manifest is empty"

# Nor did anything else of the user's appear where a user may write (when root runs the install
# as nobody, whose files nothing else makes).
if $dropped; then
  stray=$(find "$build" /tmp /var/tmp /dev/shm -xdev -user nobody -newer "$work/stamp" \
            ! -path "$prefix" ! -path "$prefix/*" ! -path "$manifest" 2>/dev/null || true)
  [ -z "$stray" ] || fail "files written outside the prefix: $stray"
fi

rule="$prefix/lib/udev/rules.d/70-halvo.rules"
if grep -q "70-halvo.rules" "$manifest"; then
  [ -f "$rule" ] || fail "the udev rule is not at $rule"
  grep -q "where udev does not read it" "$work/install.log" || fail "no message says how to place the udev rule"
  grep -q "sudo install -m 644 $rule /etc/udev/rules.d/" "$work/install.log" || fail "the message does not name the rule"
fi
echo "unprivileged install: ok ($(wc -l < "$manifest") files, all under the prefix)"
