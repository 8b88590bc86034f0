#!/usr/bin/env bash
# Starts the programs the README tells how to start, from a fresh clone of this repository: each
# command runs in the clone, as a reader would type it, under a private virtual X server, and
# counts as started once a window with its program's title shows. The program is then ended as
# a desktop ends it (SIGTERM) and must leave in an orderly way. A command that fails, or ends
# without showing its window, fails the check with its output.
#
#   scripts/readme-commands.sh [REVISION]   the commit to clone (default HEAD)
#
# Every command must appear in README.md as written here, so that the list and the README cannot
# drift apart unnoticed. The README's test command (scripts/test.sh) is left to .ci/run, which
# runs it anyway. The builds reuse ccache across clones (paths below the clone count relative).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
revision=${1:-HEAD}
commit=$(git rev-parse --verify "$revision^{commit}")

scripts/install-deps.sh --display

# Command (run with bash in the clone) and the title of the window it shows. The build-folder
# programs outside build/bin are built first by prepare_build_examples, as the README's test
# command would have built them.
commands=(
  "scripts/run.sh|SorixUpdater 140309"
  "scripts/run.sh serial-terminal|Serial terminal"
  "scripts/run.sh kit-gallery|Kit gallery"
  "LANG=ja_JP.UTF-8 scripts/run.sh|SorixUpdater 140309"
  "build/bin/serial-terminal|Serial terminal"
  "build/bin/kit-gallery|Kit gallery"
  "build/examples/command-runner/command-runner|Command runner"
  "build/examples/shellops/shellops|Shell file operations"
)
# The first start builds the tool from nothing; later ones find it built.
first_timeout=1800
timeout=120

work=$(mktemp -d "${TMPDIR:-/tmp}/sorix-readme-XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf -- "$work"
}
trap cleanup EXIT

missing=0
for entry in "${commands[@]}"; do
  command=${entry%%|*}
  if ! grep -qF -- "$command" README.md; then
    echo "readme-commands: README.md no longer shows: $command" >&2
    missing=1
  fi
done
[[ $missing -eq 0 ]] || exit 1

echo "Cloning $commit into $work/clone"
git clone --quiet --no-checkout "$repo" "$work/clone"
git -C "$work/clone" checkout --quiet --detach "$commit"
clone=$work/clone
export CCACHE_BASEDIR=$clone
export CCACHE_NOHASHDIR=true

# A private X server; it writes the number of the display it took.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -s $work/display ]]; then
  echo "readme-commands: the virtual X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# A runtime folder of their own: a copy of the tool that the user runs meanwhile would otherwise
# hold the single-instance lock, and the clone's copy would leave at once as a second one.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

# Builds what the README's test command builds of the example programs outside build/bin.
prepare_build_examples() {
  (cd "$clone" && cmake --build build --target command-runner shellops-example) \
    >>"$work/prepare.log" 2>&1 || {
    cat "$work/prepare.log" >&2
    return 1
  }
}

# True while the process runs (a process that ended but is not yet waited for does not).
running() {
  [[ -r /proc/$1/status ]] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Runs one command until its window shows; true when it did and the program then ended cleanly.
try_command() {
  local command=$1 title=$2 limit=$3 log=$4
  # A session of its own, so that the whole command (run.sh, the program, the demo device) can
  # be ended together.
  (cd "$clone" && exec setsid bash -c "$command") >"$log" 2>&1 </dev/null &
  local pid=$!
  local shown=0 deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    if xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1; then
      shown=1
      break
    fi
    running "$pid" || break
    sleep 0.2
  done
  if ((shown == 0)); then
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "  no window \"$title\" showed" >>"$log"
    return 1
  fi
  kill -TERM -- "-$pid" 2>/dev/null || true
  local status=0
  wait "$pid" || status=$?
  # Ended by the signal as a desktop ends it: a clean exit, or the shell's report of SIGTERM.
  if ((status != 0 && status != 143 && status != 130)); then
    echo "  ended with status $status after SIGTERM" >>"$log"
    return 1
  fi
}

failed=0
index=0
for entry in "${commands[@]}"; do
  command=${entry%%|*}
  title=${entry#*|}
  index=$((index + 1))
  log=$work/command-$index.log
  if [[ $command == build/examples/* && ! -e $work/examples-built ]]; then
    prepare_build_examples || exit 1
    touch "$work/examples-built"
  fi
  limit=$timeout
  ((index == 1)) && limit=$first_timeout
  if try_command "$command" "$title" "$limit" "$log"; then
    echo "ok: $command"
  else
    echo "FAILED: $command" >&2
    sed 's/^/  | /' "$log" | tail -n 40 >&2
    failed=1
  fi
done
exit "$failed"
