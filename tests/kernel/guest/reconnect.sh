#!/bin/sh
# Long-lived programs find the device again without udevd: restart --wait, and the dashboard
# across an unplug, a replug and a restart.
#   reconnect.sh HALVOCTL
. "$(dirname "$0")/checks.sh"
halvoctl="$1"

started=$(now_ms)
out="$("$halvoctl" restart --wait 10 2>&1)"; rc=$?
took=$(($(now_ms) - started))
[ $rc -eq 0 ] && [ "$out" = "restarted; back and connected" ]
verdict "restart --wait 10" $? "exit $rc, '$out', $took ms"

# The dashboard: every device present, as GET /api/devices lists them.
ip link set lo up
"$halvoctl" serve --port 8080 --interval 200 >/tmp/serve.out 2>/tmp/serve.err &
pid=$!
devices() { wget -q -O - http://127.0.0.1:8080/api/devices 2>/dev/null; }
# wait_list PATTERN SECONDS: until the list matches; prints the milliseconds it took.
wait_list() {
  start=$(now_ms)
  end=$((start + $2 * 1000))
  while [ "$(now_ms)" -lt $end ]; do
    devices | grep -q "$1" && { echo $(($(now_ms) - start)); return 0; }
    sleep 0.1
  done
  echo "more than $2 000"
  return 1
}
answering='"state":"answering"'
took=$(wait_list "$answering" 10)
verdict "serve lists the device" $? "after $took ms"
qmp unplug
took=$(wait_list '"devices":\[\]' 15)
verdict "serve drops the unplugged device" $? "after $took ms: $(devices)"
qmp replug
took=$(wait_list "$answering" 20)
verdict "serve lists the device plugged in again" $? "after $took ms"

token="$(sed -n 's/.*#token=\([0-9a-f]*\).*/\1/p' /tmp/serve.out)"
key="$(devices | sed -n 's/.*"key":"\([^"]*\)".*/\1/p')"
answer="$(wget -q -O - --header "Authorization: Bearer $token" --post-data '' \
  "http://127.0.0.1:8080/api/devices/$key/restart" 2>&1)"
[ "$answer" = '{"ok":true}' ]
verdict "serve: restart" $? "$answer"
sleep 0.5
took=$(wait_list "$answering" 20)
verdict "serve reads the device back from its restart" $? "after $took ms: $(devices | cut -c1-200)"

kill -INT $pid
wait_exit $pid 10
verdict "serve ends on Ctrl-C" $([ "$exit_code" = 0 ]; echo $?) "exit $exit_code"
finish
