#!/usr/bin/env bash
# Installs what is missing, builds and starts Tamsel. Without a display it runs in the private
# session the tests use (scripts/with-session.sh): under Xvfb, on a bus of its own, with a throwaway
# unlocked keyring, so no keyring asks for a password on a display no one sees. Keys typed there go
# with the session; the workspace and the settings are the caller's own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only the application and what it loads at run time (page, icons), none of the tests.
scripts/build.sh --target tamsel
app=${TAMSEL_BUILD_DIR:-build}/bin/tamsel
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display: starting Tamsel under Xvfb, with a throwaway keyring"
  exec scripts/with-session.sh --keep-data "$app" "$@"
fi
exec "$app" "$@"
