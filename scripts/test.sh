#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: unit tests, the web page's tests and the
# end-to-end tests of the real application, inside a private D-Bus session with an unlocked
# keyring and under Xvfb. Extra arguments go to CTest (e.g. -R AppStart).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir=${TAMSEL_BUILD_DIR:-build}
# A build configured with -DTAMSEL_SANITIZE=... runs with the sanitizers' options and suppressions.
if grep -q '^TAMSEL_SANITIZE:STRING=.' "$build_dir/CMakeCache.txt" 2>/dev/null; then
  source scripts/sanitizer/options.sh
fi
jobs=$(nproc)
exec scripts/with-session.sh ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
