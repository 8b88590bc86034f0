#!/usr/bin/env bash
# Static checks over the sources: clang-format, the include rules and clang-tidy with the committed
# .clang-tidy. clang-tidy reads the compile database of a configured build folder (BUILD_DIR,
# default build). Exits non-zero on the first kind of finding.
#   --without-tidy   only clang-format and the include rules (quick, no build folder needed)
set -euo pipefail
tidy=1
for option in "$@"; do
  case "$option" in
    --without-tidy) tidy=0 ;;
    *)
      echo "check.sh: unknown option $option" >&2
      exit 2
      ;;
  esac
done
cd "$(dirname "$0")/.."
scripts/install-deps.sh --checks
build_dir=${BUILD_DIR:-build}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

echo "include rules"
# The rules' own test first: every kind of break planted in a scratch tree must be found.
python3 scripts/check-includes.py --self-test
python3 scripts/check-includes.py

if [[ $tidy -eq 0 ]]; then
  echo "format and include checks passed"
  exit 0
fi

if [[ ! -f "$build_dir/compile_commands.json" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DSORIX_BUILD_TESTS=ON >/dev/null
fi
# Translation units of our own, as the build compiles them (Qt's generated files are left out).
echo "clang-tidy"
# GCC's own warning options in the compile database mean nothing to clang: not a finding. Every
# warning clang-tidy prints is a finding.
status=0
run-clang-tidy -p "$build_dir" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  "$PWD/(src|tools|examples)/.*\.cpp$" >"$build_dir/clang-tidy.log" 2>&1 || status=$?
if [[ $status -ne 0 ]] || grep -qE '(warning|error): ' "$build_dir/clang-tidy.log"; then
  grep -E '(warning|error): ' "$build_dir/clang-tidy.log" | sort -u
  echo "clang-tidy found the above (whole log: $build_dir/clang-tidy.log)"
  exit 1
fi
echo "all checks passed"
