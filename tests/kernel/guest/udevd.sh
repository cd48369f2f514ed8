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

serve_follows_plugs "$halvoctl" "hotplug event"
pid=$serve_pid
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
