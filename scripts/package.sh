#!/usr/bin/env bash
# Builds the Debian packages sorixupdater and libsorixkit-dev in a release build of their own
# (build-deb/, or BUILD_DIR) and writes them to OUT_DIR (default: build-deb/packages/). Installs
# what is missing on Debian 12 first. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --packages
build_dir=${BUILD_DIR:-build-deb}
out_dir=$(realpath -m "${OUT_DIR:-$build_dir/packages}")
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORIX_BUILD_TESTS=OFF \
  -DSORIX_BUILD_EXAMPLES=OFF "$@" >/dev/null
cmake --build "$build_dir"
(cd "$build_dir" && cpack -G DEB -B "$out_dir")
ls -1 "$out_dir"/*.deb
