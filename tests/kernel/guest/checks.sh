# Sourced by the guest's scenarios (busybox sh): one line per check, "ok   NAME: detail" or
# "FAIL NAME: detail", and the verdict at the end. Every wait is bounded.
failures=0
passes=0

pass() { echo "ok   $*"; passes=$((passes + 1)); }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# verdict NAME CONDITION-EXIT-CODE DETAIL
verdict() { if [ "$2" -eq 0 ]; then pass "$1: $3"; else fail "$1: $3"; fi; }

# The guest's uptime in milliseconds.
now_ms() { awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime; }

# A JSON object's scalar field, as text ("10000", "true", "\"device_gone\"" without quotes).
json_field() { printf '%s\n' "$1" | sed -n "s/.*\"$2\":\"\{0,1\}\([^,\"}]*\).*/\1/p" | head -n 1; }

# Whether the 04D8:00DF device is on the bus (sysfs) with its node.
device_node() {
  for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = 04d8 ] && [ "$(cat "$d/idProduct" 2>/dev/null)" = 00df ] || continue
    node="$(printf '/dev/bus/usb/%03d/%03d' "$(cat "$d/busnum")" "$(cat "$d/devnum")")"
    [ -e "$node" ] && { echo "$node"; return 0; }
  done
  return 1
}

# wait_for present|gone SECONDS: until the device is so; prints the milliseconds it took.
wait_for() {
  start=$(now_ms)
  end=$((start + $2 * 1000))
  while [ "$(now_ms)" -lt $end ]; do
    if device_node >/dev/null; then [ "$1" = present ] && { echo $(($(now_ms) - start)); return 0; }
    else [ "$1" = gone ] && { echo $(($(now_ms) - start)); return 0; }; fi
    sleep 0.02
  done
  echo "more than $2 000"
  return 1
}

# Asks the host for QMP commands (tests/kernel/qmp-relay): unplug, replug.
qmp() { echo "HALVO-GUEST-QMP $*"; }

# wait_line FILE PATTERN SECONDS: until a line of FILE matches; prints the milliseconds it took.
wait_line() {
  start=$(now_ms)
  end=$((start + $3 * 1000))
  while [ "$(now_ms)" -lt $end ]; do
    grep -q "$2" "$1" 2>/dev/null && { echo $(($(now_ms) - start)); return 0; }
    sleep 0.05
  done
  echo "more than $3 000"
  return 1
}

# wait_exit PID SECONDS: until the process ended (then its code is in $exit_code).
wait_exit() {
  end=$(($(now_ms) + $2 * 1000))
  while kill -0 "$1" 2>/dev/null && [ "$(now_ms)" -lt $end ]; do sleep 0.02; done
  if kill -0 "$1" 2>/dev/null; then kill -9 "$1"; wait "$1"; exit_code=timeout; return 1; fi
  wait "$1"
  exit_code=$?
  return 0
}

# The dashboard on 127.0.0.1:8080 (started by serve_follows_plugs): its device list, and
# wait_list PATTERN SECONDS until the list matches, printing the milliseconds it took.
devices() { wget -q -O - http://127.0.0.1:8080/api/devices 2>/dev/null; }
wait_list() {
  start=$(now_ms)
  end=$((start + $2 * 1000))
  while [ "$(now_ms)" -lt $end ]; do
    devices | grep -q "$1" && { echo $(($(now_ms) - start)); return 0; }
    sleep 0.05
  done
  echo "more than $2 000"
  return 1
}
answering='"state":"answering"'

# serve_follows_plugs HALVOCTL HOW: starts the dashboard (its pid in $serve_pid), then checks
# that it lists the device, drops it at an unplug and lists it again after a replug; HOW names
# how it learns of them in the checks' names.
serve_follows_plugs() {
  ip link set lo up
  "$1" serve --port 8080 --interval 200 >/tmp/serve.out 2>/tmp/serve.err &
  serve_pid=$!
  took=$(wait_list "$answering" 10)
  verdict "serve lists the device" $? "after $took ms"
  qmp unplug
  took=$(wait_list '"devices":\[\]' 15)
  verdict "serve drops the unplugged device ($2)" $? "after $took ms: $(devices)"
  qmp replug
  took=$(wait_list "$answering" 20)
  verdict "serve lists the device plugged in again ($2)" $? "after $took ms"
}

finish() {
  echo "$passes passed, $failures failed"
  [ $failures -eq 0 ]
}
