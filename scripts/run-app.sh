#!/usr/bin/env bash
# Installs what is missing, builds and starts Tamsel. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only the application and what it loads at run time (page, icons), none of the tests.
scripts/build.sh --target tamsel
app=${TAMSEL_BUILD_DIR:-build}/bin/tamsel
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display: starting Tamsel under Xvfb"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$app" "$@"
fi
exec "$app" "$@"
