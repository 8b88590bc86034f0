#!/usr/bin/env bash
# Start-up time (process start to its window mapped on the X server), the processor time spent
# by then (all threads; steadier than the wall clock on a busy machine) and peak memory (VmHWM at
# that moment) of SorixUpdater against three plain Qt Widgets programs: a minimal one that shows
# one empty window, the same window with one label (the first text a Qt program draws loads the
# font database, which a window without text never does), and one that shows the main window's
# controls (same places, font and captions), which tells what text and standard controls cost in
# Qt itself. All run under one private Xvfb, in turn, RUNS times each; medians are printed.
#
#   bench/startup.sh            (builds into build-bench/, needs xvfb and xdotool)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-21}
build_dir=${BUILD_DIR:-build-bench}

scripts/install-deps.sh
for p in xvfb xdotool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { [[ $(id -u) -eq 0 ]] && apt-get install -y -qq "$p" || sudo apt-get install -y -qq "$p"; }
done
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_TESTS=OFF \
  -DSORIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" --target sorix_runtime bench_minimal_window bench_label_window \
  bench_equivalent_window >/dev/null

work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
until DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1; do sleep 0.05; done
export DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work

# A copy of the runtime folder, so that the settings file of the run does not touch the build.
cp -r "$build_dir/bin" "$work/app"

measure() {  # $1: program, $2: window title; prints "milliseconds cpu-milliseconds kilobytes"
  local start end pid wid hwm cpu task run rest
  start=$(date +%s%N)
  "$1" >/dev/null 2>&1 &
  pid=$!
  # Poll every 5 ms (xdotool's own --sync waits in half-second steps, too coarse here).
  until wid=$(xdotool search --onlyvisible --pid "$pid" --name "$2" 2>/dev/null | head -n 1) &&
    [[ -n "$wid" ]]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || true
      echo "$1 ended before showing its window" >&2
      exit 1
    fi
    sleep 0.005
  done
  end=$(date +%s%N)
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  cpu=0
  for task in /proc/"$pid"/task/*/schedstat; do
    read -r run rest <"$task" && cpu=$((cpu + run))
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  : "$wid" "$rest"
  echo "$(((end - start) / 1000000)) $((cpu / 1000000)) $hwm"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

: >"$work/tool" && : >"$work/minimal" && : >"$work/label" && : >"$work/equivalent"
for ((i = 0; i < RUNS; i++)); do
  measure "$build_dir/bench/bench_minimal_window" "Minimal Qt window" >>"$work/minimal"
  measure "$build_dir/bench/bench_label_window" "Label Qt window" >>"$work/label"
  measure "$build_dir/bench/bench_equivalent_window" "Equivalent Qt window" >>"$work/equivalent"
  measure "$work/app/SorixUpdater" "SorixUpdater 140309" >>"$work/tool"
done

med() { cut -d' ' -f"$2" "$work/$1" | median; }  # $1: program, $2: field
printf 'runs: %d each\n' "$RUNS"
printf '%-16s %10s %8s %12s\n' program start_ms cpu_ms peak_kB
for program in minimal label equivalent tool; do
  printf '%-16s %10s %8s %12s\n' "$program" "$(med $program 1)" "$(med $program 2)" \
    "$(med $program 3)"
done
for yardstick in minimal label equivalent; do
  awk -v a="$(med tool 1)" -v b="$(med $yardstick 1)" -v c="$(med tool 2)" \
    -v d="$(med $yardstick 2)" -v e="$(med tool 3)" -v f="$(med $yardstick 3)" \
    -v name="$yardstick" \
    'BEGIN {printf "ratio to %s: start %.2f, cpu %.2f, memory %.2f\n", name, a / b, c / d, e / f}'
done
