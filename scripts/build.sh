#!/usr/bin/env bash
# Configures and builds into build/ (or $TAMSEL_BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TAMSEL_BUILD_DIR:-build}
werror=OFF
[[ ${CI:-} == true ]] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DTAMSEL_WERROR=$werror "$@" >/dev/null
cmake --build "$build_dir"
