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

# The dashboard across an unplug and a replug, then a restart: without udevd it finds the
# device again by its own scans.
serve_follows_plugs "$halvoctl" "scan"
pid=$serve_pid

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
