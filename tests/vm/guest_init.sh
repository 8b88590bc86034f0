#!/bin/sh
# The guest's first process: mounts what the tests need, brings up the serial devices, runs each
# executable of the plan with its results written to the writable share, then powers off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts -o ptmxmode=0666 devpts /dev/pts
mount -t tmpfs shm /dev/shm
mount -t tmpfs run /run
# /tmp writable, with the host's own /tmp below it: a build tree there stays visible.
mkdir -p /run/tmp-layer
mount -t tmpfs tmp-layer /run/tmp-layer
mkdir -p /run/tmp-layer/upper /run/tmp-layer/work
if ! mount -t overlay overlay \
  -o lowerdir=/tmp,upperdir=/run/tmp-layer/upper,workdir=/run/tmp-layer/work /tmp; then
  echo "no overlay over the host's /tmp: a build tree there cannot be reached" >/dev/console
  mount -t tmpfs tmp /tmp
fi
mkdir -p /tmp/out
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out /tmp/out
out=/tmp/out

finish() {
  sync
  echo o >/proc/sysrq-trigger
  sleep 30
}

{
  echo "kernel $(uname -r)"
  # The USB gadget: dummy_hcd is the controller, g_serial the device, cdc_acm the host's driver.
  for module in xhci_pci ftdi_sio dummy_hcd cdc_acm g_serial; do
    modprobe "$module" || echo "modprobe $module failed"
  done
  for node in /dev/ttyUSB0 /dev/ttyACM0 /dev/ttyGS0; do
    tries=0
    while [ ! -e "$node" ] && [ $tries -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
  done
  ls -l /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/ttyGS* 2>&1
  cat /proc/tty/driver/serial
} >"$out/setup.log" 2>&1

export SORIX_VM_GUEST=1 HOME=/tmp XDG_RUNTIME_DIR=/tmp TMPDIR=/tmp QT_QPA_PLATFORM=offscreen
limit=$(cat "$out/exe_limit" 2>/dev/null || echo 120)
while read -r exe; do
  name=$(basename "$exe")
  echo "running $name" >/dev/console
  (cd /tmp && timeout -k 5 "$limit" "$exe" --gtest_output="xml:$out/$name.xml" >"$out/$name.log" 2>&1)
  echo $? >"$out/$name.rc"
done <"$out/plan"
touch "$out/done"
finish
