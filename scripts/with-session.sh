#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session, so tests never reach the user's own:
#   - a private X display (Xvfb, 1920x1080x24, cookie-protected, no TCP), as DISPLAY/XAUTHORITY;
#   - a private D-Bus session bus, as DBUS_SESSION_BUS_ADDRESS;
#   - gnome-keyring's Secret Service on that bus, its login keyring unlocked with a random
#     password and stored in a temporary XDG_DATA_HOME (XDG_RUNTIME_DIR is temporary too, and
#     services the bus activates get temporary config and cache folders).
# WAYLAND_DISPLAY is removed and GDK_BACKEND=x11 set, so GTK cannot pick the real Wayland display.
# Everything it starts is stopped and its temporary folder removed when the command ends, however
# it ends; the command's exit status is passed on (2/127 for a usage error or a missing tool, 1
# when the session could not start). The session's services and the command run in sessions of
# their own: Ctrl-C or a closed terminal reaches this script, which forwards it to the command
# alone, so the display, the bus and the command's own helpers outlast whatever the command does to
# end, such as saving its work.
#
# Usage: scripts/with-session.sh [--locked-keyring] [--keep-data] COMMAND [ARG...]
#   --locked-keyring  locks the login keyring once it is made: whatever needs it then waits on a
#                     password prompt that shows on the private display, where no one answers it
#                     (the road of a keyring that never answers);
#   --keep-data       the command keeps the caller's XDG_DATA_HOME, so that what it stores there
#                     outlasts the session; the session's own services still use the temporary one.
# Needs the Debian packages xvfb, xauth, dbus-daemon, dbus-bin and gnome-keyring.

# Functions below run from traps, which shellcheck cannot see.
# shellcheck disable=SC2317

set -euo pipefail

usage() {
  echo "usage: $0 [--locked-keyring] [--keep-data] COMMAND [ARG...]" >&2
  exit 2
}
locked_keyring=false
keep_data=false
while [[ $# -gt 0 ]]; do
  case $1 in
    --locked-keyring) locked_keyring=true ;;
    --keep-data) keep_data=true ;;
    --) shift && break ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
[[ $# -gt 0 ]] || usage
# The caller's data folder, for --keep-data: as it was, set or not.
caller_data=(env -u XDG_DATA_HOME)
[[ -n ${XDG_DATA_HOME+set} ]] && caller_data=(env "XDG_DATA_HOME=$XDG_DATA_HOME")

for tool in Xvfb xauth dbus-daemon dbus-send gnome-keyring-daemon od setsid; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-session: $tool not found (apt-get install xvfb xauth dbus-daemon dbus-bin gnome-keyring)" >&2
    exit 127
  fi
done

session_dir=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-session.XXXXXX")
xvfb_pid=""
bus_pid=""
keyring_pid=""

# Bash's own job table says whether a child still runs; a bare PID could by now name a stranger.
running() { jobs -rp | grep -qx "$1"; }

# Stops a child of ours, escalating to SIGKILL, and reaps it: on machines whose init does not reap
# orphans, anything left behind would stay as a zombie.
stop_child() {
  local pid=$1
  [[ -n $pid ]] || return 0
  if running "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 250); do
      running "$pid" || break
      sleep 0.02
    done
    if running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_child "$keyring_pid"
  stop_child "$bus_pid"
  stop_child "$xvfb_pid"
  rm -rf "$session_dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "with-session: $1" >&2
  local log
  for log in "$session_dir"/*.log; do
    [[ -s $log ]] && sed "s|^|with-session: $(basename "$log"): |" "$log" >&2
  done
  exit 1
}

# Polls until the given test passes, or fails when the child it waits for died or 10 s passed.
wait_until() {
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    running "$pid" || fail "$what exited during start-up"
    sleep 0.05
  done
  fail "$what did not start within 10 s"
}

random_hex() { od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'; }

mkdir -m 700 "$session_dir/run" "$session_dir/data" "$session_dir/config" "$session_dir/cache"
# Set before anything starts: services the bus activates later (at-spi, dconf, ...) inherit the
# bus daemon's environment, not the command's.
export XDG_DATA_HOME="$session_dir/data"
export XDG_RUNTIME_DIR="$session_dir/run"

# --- X display -----------------------------------------------------------------------------------
# The display number is only known once Xvfb has picked a free one, so the cookie is stored as a
# wildcard entry (family ffff, no address, no number) that matches whatever display it chooses.
export XAUTHORITY="$session_dir/Xauthority"
(umask 077 && : >"$XAUTHORITY")
echo "ffff 0000  0000  0012 $(printf 'MIT-MAGIC-COOKIE-1' | od -An -tx1 | tr -d ' \n') 0010 $(random_hex 16)" |
  xauth -q -f "$XAUTHORITY" nmerge -
# -displayfd makes Xvfb choose a free display itself (no race with a parallel run) and write its
# number once it accepts connections.
setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" \
  3>"$session_dir/display" </dev/null >"$session_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_until Xvfb "$xvfb_pid" test -s "$session_dir/display"
DISPLAY=":$(head -n1 "$session_dir/display")"
export DISPLAY
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11

# --- D-Bus session bus ---------------------------------------------------------------------------
# Our own child rather than dbus-run-session, which leaves its daemon to init to reap. Services it
# activates also get private config and cache folders, so that, say, dconf never writes the user's
# real settings; the command keeps its own XDG_CONFIG_HOME and XDG_CACHE_HOME.
XDG_CONFIG_HOME="$session_dir/config" XDG_CACHE_HOME="$session_dir/cache" setsid dbus-daemon --session --nofork --nopidfile --address="unix:path=$session_dir/run/bus" \
  --print-address=4 4>"$session_dir/bus-address" </dev/null >"$session_dir/dbus.log" 2>&1 &
bus_pid=$!
wait_until dbus-daemon "$bus_pid" test -s "$session_dir/bus-address"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$session_dir/bus-address")
export DBUS_SESSION_BUS_ADDRESS

# --- Secret Service ------------------------------------------------------------------------------
# --foreground keeps the daemon our child; --unlock reads the password from stdin and creates the
# login keyring (the default collection) with it.
setsid gnome-keyring-daemon --foreground --unlock --components=secrets \
  <<<"$(random_hex 12)" >"$session_dir/keyring.log" 2>&1 &
keyring_pid=$!
secret_service_ready() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
}
wait_until gnome-keyring-daemon "$keyring_pid" secret_service_ready
export GNOME_KEYRING_CONTROL="$XDG_RUNTIME_DIR/keyring"
secrets() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets "$@" 2>>"$session_dir/keyring.log"
}
if $locked_keyring; then
  login=$(secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default | tr -d ' ')
  [[ $login == /org/freedesktop/secrets/collection/* ]] || fail "gnome-keyring made no login keyring"
  secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "array:objpath:$login" >/dev/null ||
    fail "gnome-keyring did not lock the login keyring"
  secrets "$login" org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked |
    grep -q true || fail "the login keyring is still unlocked"
fi

# --- the command ---------------------------------------------------------------------------------
# Run in the background so that a signal to this script is forwarded at once instead of waiting
# for the command to end. Bash starts background jobs with SIGINT and SIGQUIT ignored and stdin
# from /dev/null; env restores the signals (Ctrl-C must still stop the tests) and stdin is passed on.
# The command runs in a session of its own too: Ctrl-C or a closed terminal reaches only this
# script, which hands the signal to the command alone. The processes the command starts (a web
# view's) would otherwise end with it at once, before the command's own quit has used them.
data=(env)
$keep_data && data=("${caller_data[@]}")
if [[ -e /proc/self/fd/0 ]]; then
  setsid "${data[@]}" env --default-signal=INT,QUIT "$@" <&0 &
else
  setsid "${data[@]}" env --default-signal=INT,QUIT "$@" </dev/null &
fi
command_pid=$!
forward() { if running "$command_pid"; then kill -"$1" "$command_pid" 2>/dev/null || true; fi; }
trap 'forward HUP' HUP
trap 'forward INT' INT
trap 'forward TERM' TERM
while :; do
  status=0
  wait "$command_pid" || status=$?
  # A status over 128 is also what wait returns when a forwarded signal interrupted it.
  if ((status > 128)) && running "$command_pid"; then continue; fi
  break
done
exit "$status"
