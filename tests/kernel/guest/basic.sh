#!/bin/sh
# The ordinary paths on the real stack, one boot: halvoctl (info, temp --json, monitor), a C host
# through halvo.h, and the Python package.
#   basic.sh HALVOCTL C_HOST PYTHON PYTHON_HOST LIBRARY
. "$(dirname "$0")/checks.sh"
halvoctl="$1" c_host="$2" python="$3" python_host="$4" library="$5"

out="$("$halvoctl" info 2>&1)"; rc=$?
summary="$(printf '%s\n' "$out" | sed -n 's/^summary *//p')"
id="$(printf '%s\n' "$out" | sed -n 's/^id *//p')"
[ $rc -eq 0 ] && [ "$summary" = "PROFI Inductance FULL HP 1.03" ] && [ "$id" = 305419896 ]
verdict "halvoctl info" $? "exit $rc, summary '$summary', id '$id'"

out="$("$halvoctl" --json temp 2>&1)"; rc=$?
[ $rc -eq 0 ] && [ "$(json_field "$out" ok)" = true ] && [ "$(json_field "$out" t1)" = 10000 ] &&
  [ "$(json_field "$out" t2)" = 65535 ] && [ "$(json_field "$out" t3)" = 0 ]
verdict "halvoctl temp --json" $? "exit $rc, $out"

# A reading at 0, then every 200 ms while the 2 s are not up: 10 rows, every one answered.
"$halvoctl" monitor --duration 2 --interval 200 --format csv >/tmp/monitor.csv 2>/tmp/monitor.err; rc=$?
rows=$(($(wc -l </tmp/monitor.csv) - 1))
good=$(grep -c ',true,10000,65535,0,true,$' /tmp/monitor.csv)
[ $rc -eq 0 ] && [ "$(head -n 1 /tmp/monitor.csv)" = "time,ok,t1,t2,t3,input,error" ] && [ $rows -ge 9 ] &&
  [ $rows -le 11 ] && [ $good -eq $rows ]
verdict "halvoctl monitor --duration 2" $? "exit $rc, $rows rows, $good answered $(cat /tmp/monitor.err)"

"$c_host"; rc=$?
verdict "C host" $rc "exit $rc"

HALVO_LIBRARY="$library" PYTHONPATH="$(dirname "$python_host")/../../../python" PYTHONDONTWRITEBYTECODE=1 \
  "$python" -S "$python_host"; rc=$?
verdict "Python host" $rc "exit $rc"

finish
