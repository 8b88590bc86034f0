#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Extra arguments go to CMake's configure step,
# e.g. scripts/test.sh -DSORIX_SANITIZE=ON with BUILD_DIR=build-asan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DSORIX_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
