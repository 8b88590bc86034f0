#!/usr/bin/env bash
# Builds the tool and starts it from its ready runtime folder, build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --gui
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target SorixUpdater sorix_runtime
exec "$build_dir/bin/SorixUpdater"
