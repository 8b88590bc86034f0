#!/usr/bin/env bash
# Boots Debian's kernel under QEMU with this machine's root shared read-only and runs test
# executables inside it, on real serial drivers: the 8250 driver on emulated 16550A UARTs, cdc_acm
# on a USB gadget made inside the guest, and ftdi_sio on QEMU's emulated USB serial adapter.
#
#   run_guest.sh <work dir> <time limit in seconds> <executable>...
#
# Each executable's results land in <work dir>/out/<name>.xml (GoogleTest's report), its output in
# <name>.log and its exit code in <name>.rc. The guest is ended when the limit runs out, and then
# its console log is printed. Exit code 0: the guest ran the whole plan; 77: QEMU or the kernel
# cannot be had here (the reason is in <work dir>/out/skipped); anything else: the guest did not
# come up. A guest that came up and did not finish its plan (stopped at the limit, or ended) leaves
# the reason and its console log in <work dir>/out/incomplete, and the executables that did not
# finish fail with it.
set -uo pipefail

if [[ $# -lt 3 ]]; then
  echo "usage: run_guest.sh <work dir> <time limit in seconds> <executable>..." >&2
  exit 2
fi
work=$1
limit=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
out=$work/out
mkdir -p "$work"
rm -rf "$out"
mkdir -p "$out"

skip() {
  echo "$1" >"$out/skipped"
  echo "SKIP: $1"
  exit 77
}

qemu=$(command -v qemu-system-x86_64) || skip "qemu-system-x86_64 is not installed (package qemu-system-x86)"
version=""
for dir in /lib/modules/*/; do
  candidate=$(basename "$dir")
  if [[ -r /boot/vmlinuz-$candidate ]]; then
    version=$candidate
  fi
done
[[ -n $version ]] || skip "no kernel with its modules in /boot and /lib/modules (package linux-image-amd64)"
command -v mkinitramfs >/dev/null || skip "mkinitramfs is not installed (package initramfs-tools)"
[[ -r /dev/null && -w /tmp ]] || skip "no writable /tmp for the guest's sockets"

# The initramfs only needs to reach the root over 9p; it is made once per build tree and kernel.
initrd=$work/initrd-$version.img
exec 9>"$work/initrd.lock"
flock 9
if [[ ! -s $initrd ]]; then
  conf=$(mktemp -d)
  cp -r /etc/initramfs-tools/. "$conf/"
  printf '%s\n' 9p 9pnet 9pnet_virtio virtio_pci >>"$conf/modules"
  if ! mkinitramfs -d "$conf" -o "$initrd.part" "$version" >"$work/initrd.log" 2>&1; then
    rm -rf "$conf"
    cat "$work/initrd.log"
    echo "mkinitramfs failed" >&2
    exit 1
  fi
  rm -rf "$conf"
  mv "$initrd.part" "$initrd"
fi
flock -u 9

for exe in "$@"; do
  [[ -x $exe ]] || { echo "not an executable: $exe" >&2; exit 2; }
  echo "$exe" >>"$out/plan"
done
# Each executable may take this long in the guest before it is ended there.
echo $((limit / 2)) >"$out/exe_limit"

# Unix socket paths are short-lived and must fit 108 bytes: a folder of their own under /tmp.
sockets=$(mktemp -d /tmp/sorix-vm.XXXXXX)
console=$work/console.log
: >"$console"

# The FTDI adapter and its far end meet in a relay outside QEMU (relay.py tells why).
relay_ready=$sockets/relay.ready
python3 "$here/relay.py" "$sockets/ftdi" "$sockets/ftdi_peer" >"$relay_ready" 2>"$work/relay.log" &
relay=$!
# The far end of the UART that can receive a real break (breaker.py tells how).
python3 "$here/breaker.py" "$sockets/breaking" "$out/uart-break.request" >"$work/breaker.log" 2>&1 &
breaker=$!
trap 'kill "$relay" "$breaker" 2>/dev/null; wait "$relay" "$breaker" 2>/dev/null; rm -rf "$sockets"' EXIT
for _ in $(seq 100); do
  [[ -s $relay_ready ]] && break
  sleep 0.1
done
[[ -s $relay_ready ]] || { echo "the relay did not start"; cat "$work/relay.log"; exit 1; }

# ttyS0: the console. ttyS1 and ttyS2: two UARTs wired to each other. ttyS3: a UART whose far end
# never answers. ttyUSB0: the FTDI adapter, wired to the UART ttyS4 (a PCI 16550A) through the
# relay. ttyS5: a PCI UART whose far end is breaker.py, which sends bytes and real breaks when a
# case asks. ttyACM0 and ttyGS0: both ends of the USB gadget, made inside the guest.
timeout --kill-after=10 "$limit" "$qemu" \
  -accel tcg,thread=multi -cpu max -smp 4 -m 1536 -nographic -no-reboot -monitor none \
  -kernel "/boot/vmlinuz-$version" -initrd "$initrd" \
  -append "console=ttyS0 root=host0 rootfstype=9p rootflags=trans=virtio,version=9p2000.L,msize=262144 ro init=$here/guest_init.sh panic=-1 8250.nr_uarts=8 quiet" \
  -fsdev local,id=root,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=root,mount_tag=host0 \
  -fsdev local,id=out,path="$out",security_model=none \
  -device virtio-9p-pci,fsdev=out,mount_tag=out \
  -serial file:"$console" \
  -chardev socket,id=uart_a,path="$sockets/uart",server=on,wait=off -serial chardev:uart_a \
  -chardev socket,id=uart_b,path="$sockets/uart" -serial chardev:uart_b \
  -serial null \
  -chardev socket,id=ftdi,path="$sockets/ftdi" \
  -device qemu-xhci,id=xhci -device usb-serial,bus=xhci.0,chardev=ftdi \
  -chardev socket,id=ftdi_peer,path="$sockets/ftdi_peer" -device pci-serial,chardev=ftdi_peer \
  -chardev socket,id=breaking,path="$sockets/breaking",server=on,wait=off,telnet=on \
  -device pci-serial,chardev=breaking \
  </dev/null >"$work/qemu.log" 2>&1
status=$?

if [[ -f $out/done ]]; then
  exit 0
fi
if [[ $status -eq 124 || $status -eq 137 ]]; then
  reason="The guest did not end within ${limit} s and was stopped."
else
  reason="The guest ended before running its plan (QEMU's exit code $status)."
fi
# The executables that finished still tell their results; the others fail with this record.
{
  echo "$reason"
  echo "---- QEMU ----"
  tail -n 40 "$work/qemu.log"
  echo "---- the guest's console (last 200 lines) ----"
  tail -n 200 "$console"
} >"$out/incomplete"
cat "$out/incomplete"
# A guest that came up and ran part of its plan: the executables' own tests tell the failure.
[[ -f $out/setup.log ]] && exit 0
exit 1
