#!/bin/sh
# With Debian's udevd running in the guest: the dashboard follows an unplug and a replug through
# libusb's hotplug events, and doctor, run as a normal user, checks the real device node with the
# project's udev rule (uaccess: no seat here, so no access) and with a group rule (access).
#   udevd.sh HALVOCTL RULE
. "$(dirname "$0")/checks.sh"
halvoctl="$1" rule="$2"

export PATH="$PATH:/usr/bin"
# The initramfs' root came from a private folder: a normal user must get through it.
chmod 755 /
chmod 1777 /tmp
printf 'root:x:0:0::/root:/bin/sh\nuser:x:1000:1000::/tmp:/bin/sh\n' >/etc/passwd
printf 'root:x:0:\nplugdev:x:46:user\nuser:x:1000:\n' >/etc/group
mkdir -p /run/udev /etc/udev/rules.d
cp "$rule" /etc/udev/rules.d/70-halvo.rules
# udevadm is udevd when called by that name.
ln -sf "$(command -v udevadm)" /tmp/systemd-udevd
/tmp/systemd-udevd --daemon 2>/tmp/udevd.err
udevadm trigger --action=add 2>/dev/null
udevadm settle -t 10
[ -S /run/udev/control ]
verdict "udevd runs" $? "$(head -c 200 /tmp/udevd.err)"

ip link set lo up
"$halvoctl" serve --port 8080 --interval 200 >/tmp/serve.out 2>/tmp/serve.err &
pid=$!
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
took=$(wait_list "$answering" 10)
verdict "serve lists the device" $? "after $took ms"
qmp unplug
took=$(wait_list '"devices":\[\]' 15)
verdict "serve drops the unplugged device (hotplug event)" $? "after $took ms"
qmp replug
took=$(wait_list "$answering" 20)
verdict "serve lists the device plugged in again (hotplug event)" $? "after $took ms"
kill -INT $pid
wait_exit $pid 10
verdict "serve ends on Ctrl-C" $([ "$exit_code" = 0 ]; echo $?) "exit $exit_code"

node="$(device_node)"
su -s /bin/sh user -c "$halvoctl doctor" >/tmp/doctor.txt 2>&1; rc=$?
echo "--- doctor as user, the project's rule (mode $(stat -c %A "$node"))"; cat /tmp/doctor.txt
grep -q '^ok   udev rule' /tmp/doctor.txt && grep -q '^FAIL .* node' /tmp/doctor.txt && [ $rc -eq 1 ]
verdict "doctor as user, uaccess rule without a seat: rule ok, node refused" $? "exit $rc"

echo 'SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="04d8", ATTR{idProduct}=="00df", GROUP="plugdev", MODE="0660"' \
  >/etc/udev/rules.d/70-halvo.rules
udevadm control --reload-rules
udevadm trigger --action=add --subsystem-match=usb
udevadm settle -t 10
su -s /bin/sh user -c "$halvoctl doctor" >/tmp/doctor.txt 2>&1; rc=$?
echo "--- doctor as user, a plugdev rule (mode $(stat -c '%A %G' "$node"))"; cat /tmp/doctor.txt
grep -q '^ok   .* node' /tmp/doctor.txt && grep -q '^ok   device 0 connect' /tmp/doctor.txt
verdict "doctor as user, plugdev rule: node and connection ok" $? "exit $rc"
finish
