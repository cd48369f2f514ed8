#!/bin/sh
# Unplugs and replugs through QEMU's monitor, with the device answering 0xD6 (temperatures) 3 s
# late (late-temperatures.json), so that the unplug falls inside a command. No udevd runs.
#   unplug.sh HALVOCTL
. "$(dirname "$0")/checks.sh"
halvoctl="$1"

# Mid-command: the read in flight fails as device_gone at once, not after the reply's delay.
"$halvoctl" --json --timeout 8000 temp >/tmp/temp.json 2>/tmp/temp.err &
pid=$!
sleep 0.5
asked=$(now_ms)
qmp unplug
gone=$(wait_for gone 10)
verdict "unplug: the kernel removes the device" $? "after $gone ms"
wait_exit $pid 10
took=$(($(now_ms) - asked))
kind="$(json_field "$(cat /tmp/temp.json)" kind)"
[ "$exit_code" = 1 ] && [ "$kind" = device_gone ] && [ $took -lt 2000 ]
verdict "temp during the unplug" $? "exit $exit_code, $kind, $took ms after the unplug was asked for"

# A connection while it is away: no device (status 2), not a failed open.
"$halvoctl" info >/dev/null 2>/tmp/info.err; rc=$?
[ $rc -eq 3 ] && grep -q "status 2" /tmp/info.err
verdict "info while unplugged" $? "exit $rc, $(cat /tmp/info.err)"

qmp replug
back=$(wait_for present 15)
verdict "replug: the kernel has the device again" $? "after $back ms"
"$halvoctl" info >/tmp/info.out 2>&1; rc=$?
verdict "info after the replug" $rc "exit $rc, $(grep '^status' /tmp/info.out)"

# One process throughout (the shell): a connection right after the unplug finds no device
# (status 2), and one after the replug connects.
mkfifo /tmp/shell.in
"$halvoctl" shell </tmp/shell.in >/tmp/shell.out 2>&1 &
pid=$!
exec 3>/tmp/shell.in
echo info >&3
wait_line /tmp/shell.out "^status" 10 >/dev/null
qmp unplug
wait_for gone 10 >/dev/null
echo connect >&3
wait_line /tmp/shell.out "line 2:" 10 >/dev/null
grep -q "status 2" /tmp/shell.out
verdict "shell: connect right after the unplug" $? "$(grep 'line 2:' /tmp/shell.out)"
qmp replug
wait_for present 15 >/dev/null
echo connect >&3
exec 3>&-
wait_exit $pid 10
[ "$exit_code" != timeout ] && [ "$(grep -c '^status *0, connected' /tmp/shell.out)" -ge 2 ]
verdict "shell: connect after the replug" $? "exit $exit_code, $(grep -c '^status *0, connected' /tmp/shell.out) connections"

# Mid-monitor: a reading in flight fails as device_gone, and the monitor connects again to the
# device plugged in again.
"$halvoctl" --timeout 8000 monitor --interval 200 --duration 40 --format jsonl >/tmp/mon.jsonl 2>/tmp/mon.err &
pid=$!
sleep 1
asked=$(now_ms)
qmp unplug
said=$(wait_line /tmp/mon.err "went away" 5)
verdict "monitor during the unplug: says the device went away" $? "after $said ms"
grep -q '"kind":"device_gone"' /tmp/mon.jsonl
verdict "monitor during the unplug: a device_gone row" $? "$(grep -c . /tmp/mon.jsonl) rows"
wait_for gone 10 >/dev/null
qmp replug
back=$(wait_line /tmp/mon.err "connected again" 20)
verdict "monitor after the replug: connected again" $? "after $back ms"
kill -INT $pid
wait_exit $pid 15
verdict "monitor ends on Ctrl-C" $([ "$exit_code" = 0 ]; echo $?) "exit $exit_code; $(tr '\n' ' ' </tmp/mon.err)"

finish
