#!/usr/bin/env bash
# Builds the tool and starts it from a demo folder, build/demo, laid out fresh from build/bin on
# each run: the demo device answers on COM5, every other port from COM1 to COM20 is pinned to
# nothing (the machine's own serial ports are never touched), the stand-in programmer lies there
# as lpcsp.exe and a sample firmware file as sample.hex. The settings file stays between runs.
# The demo device is stopped when the tool exits.
#
#   scripts/run.sh                   the tool
#   scripts/run.sh serial-terminal   the serial terminal example instead, opened on COM5
#   scripts/run.sh kit-gallery       the kit gallery instead, its serial terminal on COM5
set -euo pipefail
program=${1:-SorixUpdater}
program_args=()
case "$program" in
  SorixUpdater) ;;
  serial-terminal) program_args=(5) ;;
  kit-gallery) program_args=(5) ;;
  *)
    echo "run.sh: unknown program $program (SorixUpdater, serial-terminal or kit-gallery)" >&2
    exit 2
    ;;
esac
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset); run it" \
    "in a desktop session, or under a virtual X server: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
scripts/install-deps.sh --gui
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target SorixUpdater sorix_runtime

bin="$build_dir/bin"
demo="$build_dir/demo"
demo_port=5  # also the port the serial terminal and the gallery's terminal open (above)

mkdir -p "$demo"
# One demo at a time: a second run would take the first one's device link away.
exec 9>"$build_dir/demo.lock"
if ! flock -n 9; then
  echo "The demo is already running from $demo; close that tool first." >&2
  exit 1
fi
find "$demo" -mindepth 1 -maxdepth 1 ! -name SorixUpdater.ini -exec rm -rf -- {} +
# The runtime folder as the build laid it out, less what only a run there leaves behind and the
# demo's own programs.
for entry in "$bin"/*; do
  case "${entry##*/}" in
    SorixUpdater.ini | Update.bat | dosdevices | sorix-demo-device | sorix-lpcsp) ;;
    *) cp -R "$entry" "$demo/" ;;
  esac
done
cp "$bin/sorix-lpcsp" "$demo/lpcsp.exe"
cp tools/demo/sample.hex "$demo/sample.hex"
mkdir "$demo/dosdevices"
for n in $(seq 1 20); do
  # A link that leads nowhere: the port is absent, and the name never reaches a real port.
  ln -s not-connected "$demo/dosdevices/com$n"
done

# The device replaces its port's link with one to its pseudo-terminal.
"$bin/sorix-demo-device" --link "$demo/dosdevices/com$demo_port" >"$demo/demo-device.log" 2>&1 9>&- &
device_pid=$!
stop_device() {
  kill -TERM "$device_pid" 2>/dev/null || true
  wait "$device_pid" 2>/dev/null || true
}
trap stop_device EXIT
trap 'exit 130' INT TERM HUP

for _ in $(seq 1 200); do
  [[ -e "$demo/dosdevices/com$demo_port" ]] && break
  if ! kill -0 "$device_pid" 2>/dev/null; then
    echo "The demo device did not start:" >&2
    cat "$demo/demo-device.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ ! -e "$demo/dosdevices/com$demo_port" ]]; then
  echo "The demo device did not come up on COM$demo_port; see $demo/demo-device.log" >&2
  exit 1
fi

echo "Demo folder: $demo"
[[ $program == SorixUpdater ]] || echo "  starting $program"
echo "  the demo device answers on COM$demo_port (what it hears: $demo/demo-device.log)"
echo "  lpcsp.exe is a stand-in programmer; try the update with $demo/sample.hex"
# Started from inside the demo folder, so that its file dialog opens beside sample.hex.
status=0
(cd "$demo" && exec "./$program" "${program_args[@]}" 9>&-) || status=$?
exit "$status"
