#!/usr/bin/env bash
# Time from starting the application to the page's "editorStatus" message, over N runs (default
# 5), each with fresh XDG folders. Prints every run and the median in milliseconds.
# Run it inside scripts/with-session.sh (or any session with a display and a D-Bus bus).
set -euo pipefail
source "$(dirname "$0")/script_support.sh"
app=${1:-build/bin/tamsel}
runs=${2:-5}
times=()
for ((i = 1; i <= runs; i++)); do
  home=$(mktemp -d)
  mkdir -p "$home"/{config,data,cache}
  start=$(date +%s%N)
  # exec: the coprocess is the application itself, so that stopping it stops the application.
  coproc APP { HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    TAMSEL_AUTOMATION=1 exec "$app" 2>/dev/null; }
  # Bash forgets the coprocess's variables once it has ended.
  app_pid=$APP_PID
  ready=
  while IFS= read -r -t 120 line <&"${APP[0]}"; do
    if [[ $line == "message editorStatus "* ]]; then ready=$(date +%s%N); break; fi
  done
  # A quit written to an application that has already ended fails as a write instead of ending
  # the script; the application itself starts with the usual SIGPIPE.
  trap '' PIPE
  [[ -n ${APP[1]:-} ]] && { echo quit >&"${APP[1]}"; } 2>/dev/null || true
  trap - PIPE
  stop_child "$app_pid"
  rm -rf "$home"
  [[ -n $ready ]] || { echo "run $i: no editorStatus" >&2; exit 1; }
  ms=$(((ready - start) / 1000000))
  echo "run $i: ${ms} ms"
  times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}')
echo "median: ${median} ms"
