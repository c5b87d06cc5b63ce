#!/usr/bin/env bash
# The private session of scripts/with-session.sh: run-app.sh starts the application in it when
# there is no display (its keyring answers, on a bus of its own, and the application keeps the
# caller's data folder), and --locked-keyring gives the road of a keyring that never answers.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build/bin" "$work/data"
cp "$source_dir/scripts/run-app.sh" "$source_dir/scripts/with-session.sh" "$work/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/scripts/build.sh"
chmod +x "$work/scripts/install-deps.sh" "$work/scripts/build.sh"
# A stand-in application that says where it runs and stores a secret as the real one does.
cat >"$work/build/bin/tamsel" <<'APP'
#!/usr/bin/env bash
echo "display=${DISPLAY:-}"
echo "bus=${DBUS_SESSION_BUS_ADDRESS:-}"
echo "data=${XDG_DATA_HOME:-}"
printf 'the secret' | timeout 10 secret-tool store --label test service tamsel.session-test account a && echo stored
echo "found=$(timeout 10 secret-tool lookup service tamsel.session-test account a)"
APP
chmod +x "$work/build/bin/tamsel"

fail() {
  echo "FAIL: $1" >&2
  [[ -f $work/out ]] && sed 's/^/  /' "$work/out" >&2
  exit 1
}
said() { grep -qxF "$1" "$work/out"; }

outer_bus=${DBUS_SESSION_BUS_ADDRESS:-}
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work/data" TAMSEL_BUILD_DIR="$work/build" \
  timeout 60 "$work/scripts/run-app.sh" >"$work/out" 2>&1 || fail "run-app.sh without a display failed"
grep -qx 'display=:[0-9]*' "$work/out" || fail "run-app.sh without a display gave the application no display"
said "bus=$outer_bus" && fail "run-app.sh without a display used the caller's bus"
said stored || fail "the keyring of run-app.sh without a display did not store a secret"
said "found=the secret" || fail "the keyring of run-app.sh without a display lost the secret"
said "data=$work/data" || fail "run-app.sh without a display moved the application's data folder"

# A locked keyring: a store waits for a password no one types, and nothing is stored.
# shellcheck disable=SC2016 # the inner shell of the session expands them
timeout 60 "$source_dir/scripts/with-session.sh" --locked-keyring bash -c \
  'printf x | timeout 3 secret-tool store --label test service tamsel.session-test account a; echo "store=$?"
   echo "found=$(timeout 3 secret-tool lookup service tamsel.session-test account a)"' >"$work/out" 2>&1 ||
  fail "the session with a locked keyring failed"
said "store=124" || fail "a store in the locked keyring did not wait"
said "found=" || fail "the locked keyring gave a secret away"
echo "with-session: run-app.sh's session keeps secrets, a locked keyring never answers"
