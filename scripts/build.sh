#!/usr/bin/env bash
# Configures and builds into build/ (or $TAMSEL_BUILD_DIR): everything, or only the targets named
# with leading --target options. The remaining arguments go to CMake.
#   scripts/build.sh --target tamsel -DTAMSEL_BUILD_BENCH=OFF
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TAMSEL_BUILD_DIR:-build}
targets=()
while [[ $# -ge 2 && $1 == --target ]]; do
  targets+=(--target "$2")
  shift 2
done
werror=OFF
check_headers=OFF
# CI also compiles every header on its own.
[[ ${CI:-} == true ]] && werror=ON && check_headers=ON
# The benchmarks too: the test command runs each once, so that one that no longer builds or measures
# fails there.
cmake -S . -B "$build_dir" -G Ninja -DTAMSEL_WERROR=$werror -DTAMSEL_CHECK_HEADERS=$check_headers \
  -DTAMSEL_BUILD_BENCH=ON "$@" >/dev/null
cmake --build "$build_dir" "${targets[@]}"
