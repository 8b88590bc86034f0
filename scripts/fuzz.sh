#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of fuzz/ with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build tree of their own (build-fuzz, clang), apart from the
# ordinary gcc build.
#   scripts/fuzz.sh TARGET SECONDS   runs fuzz_TARGET for that long (nice 19, one process), on a
#                                    working corpus in build-fuzz/corpus/TARGET that starts from
#                                    the seeds in fuzz/corpus/TARGET and grows from run to run
#   scripts/fuzz.sh --smoke [SECONDS] builds every target and runs each briefly (default 5 s):
#                                    for CI
#   scripts/fuzz.sh --list           names the targets
# A finding is written to build-fuzz/artifacts/ and ends the run with a failure; replay it with
#   build-fuzz/fuzz/fuzz_TARGET build-fuzz/artifacts/<file>
# Extra libFuzzer options go in FUZZ_OPTIONS (e.g. FUZZ_OPTIONS="-runs=10000000").
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

targets=()
for seeds in fuzz/corpus/*/; do
  targets+=("$(basename "$seeds")")
done

build_dir=${FUZZ_BUILD_DIR:-build-fuzz}

configure() {
  scripts/install-deps.sh --tests
  CC=${FUZZ_CC:-clang-14} CXX=${FUZZ_CXX:-clang++-14} \
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORIX_BUILD_FUZZ=ON -DSORIX_BUILD_TESTS=OFF -DSORIX_BUILD_EXAMPLES=OFF >/dev/null
}

# run TARGET SECONDS: fuzzes one target; fails on a finding.
run() {
  local target=$1 seconds=$2
  local corpus="$build_dir/corpus/$target" artifacts="$build_dir/artifacts/"
  mkdir -p "$corpus" "$artifacts"
  # New inputs go to the working corpus only; the seeds stay as they are checked in.
  # shellcheck disable=SC2086
  nice -n 19 "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts$target-" ${FUZZ_OPTIONS:-} "$corpus" "fuzz/corpus/$target"
}

case "${1:-}" in
  --list)
    printf '%s\n' "${targets[@]}"
    ;;
  --smoke)
    seconds=${2:-5}
    configure
    cmake --build "$build_dir" --target sorix_fuzz
    for target in "${targets[@]}"; do
      log="$build_dir/fuzz_$target.log"
      if ! run "$target" "$seconds" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "fuzz_$target: a finding (see $log and $build_dir/artifacts/)" >&2
        exit 1
      fi
      echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs in $seconds s"
    done
    ;;
  '' | -*)
    usage
    ;;
  *)
    [[ $# -eq 2 && $2 =~ ^[0-9]+$ ]] || usage
    [[ -d fuzz/corpus/$1 ]] || { echo "fuzz.sh: no target $1 (see --list)" >&2; exit 2; }
    configure
    cmake --build "$build_dir" --target "fuzz_$1"
    run "$1" "$2"
    ;;
esac
