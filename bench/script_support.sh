# shellcheck shell=bash
# Sourced by the bench scripts.

# Waits up to five seconds for the child PID to end as it was asked to (the end of its input, a
# signal, a command), then kills it, so that a script always ends, whatever the child does.
stop_child() { # pid
  local pid=$1
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
