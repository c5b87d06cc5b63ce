#!/usr/bin/env bash
# The loopback asset server against nginx serving the same folder on 127.0.0.1, measured with wrk:
#   1. requests per second for small images (8 KiB), 64 connections;
#   2. MB/s for random 4 MiB byte ranges of a 200 MB video, 8 connections.
# Each measure runs ROUNDS times, the two servers taking turns, and gives the medians and the asset
# server's median over nginx's. The asset server is asked under the key of its run, as the page asks.
# A run that was refused, failed on the socket or answered nothing ends the script with status 1.
#
# Both servers run on the same cores: SERVER_CPUS (default 0,1), nginx with one worker per core;
# wrk runs on LOAD_CPUS (default 2,3). Give the machine's load (uptime) with the figures.
#
# Needs nginx and wrk, which are no dependency of the application: the script installs them through
# scripts/install-packages.sh when they are missing. Also taskset, and a build with
# -DTAMSEL_BUILD_BENCH=ON (target asset_server_host_bench). Every run is bounded by DURATION.
#
# Usage: bench/asset_server_vs_nginx.sh [BUILD_DIR] [DURATION_SECONDS] [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/script_support.sh"
build=${1:-build}
duration=${2:-10}
rounds=${3:-3}
server_cpus=${SERVER_CPUS:-0,1}
load_cpus=${LOAD_CPUS:-2,3}
host_bin=$build/bin/asset_server_host_bench
"$(dirname "$0")/../scripts/install-packages.sh" nginx-light wrk
for tool in nginx wrk taskset python3 pgrep; do
  command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 127; }
done
[[ -x $host_bin ]] || { echo "$host_bin missing: build with -DTAMSEL_BUILD_BENCH=ON" >&2; exit 2; }

work=$(mktemp -d)
host_pid=""
host_input=""
nginx_pid=""
cleanup() {
  if [[ -n $host_pid ]]; then
    # The coprocess's input is the only copy of that pipe: closing it is the host's end of input.
    [[ -n $host_input ]] && exec {host_input}>&-
    stop_child "$host_pid"
  fi
  if [[ -n $nginx_pid ]]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    stop_child "$nginx_pid"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/ws/assets" "$work/nginx"
for i in $(seq 1 100); do head -c 8192 /dev/urandom >"$work/ws/assets/image-$i.png"; done
head -c 200000000 /dev/urandom >"$work/ws/assets/video.mp4"
chmod -R a+rX "$work"

coproc HOST { exec taskset -c "$server_cpus" "$host_bin" "$work/ws"; }
host_pid=$HOST_PID
host_input=${HOST[1]}
# The host says where it serves: http://localhost:PORT/KEY
read -r -t 30 base <&"${HOST[0]}" || { echo "the asset server did not start" >&2; exit 1; }
asset_port=${base##*:}
asset_port=${asset_port%%/*}
asset_prefix=/${base#*://*/}

nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
workers=$(awk -F, '{print NF}' <<<"$server_cpus")
[[ $server_cpus == *-* ]] && workers=auto
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $workers;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  types { image/png png; video/mp4 mp4; }
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/ws;
  }
}
CONF
taskset -c "$server_cpus" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!

# Until a server takes a request on its own paths, or ten seconds.
wait_until_serving() { # port path
  for _ in $(seq 1 100); do
    python3 - "$1" "$2" <<'PY' 2>/dev/null && return 0
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=1)
c.request("GET", sys.argv[2])
sys.exit(0 if c.getresponse().status == 200 else 1)
PY
    sleep 0.1
  done
  echo "nothing serves $2 on port $1" >&2
  exit 1
}
wait_until_serving "$asset_port" "$asset_prefix/assets/image-1.png"
wait_until_serving "$nginx_port" "/assets/image-1.png"

# A server that sent the whole video for a range would be measured on something else: each must
# answer a range with its bytes alone.
check_ranges() { # port path
  python3 - "$1" "$2" <<'PY' && return 0
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
c.request("GET", sys.argv[2], headers={"Range": "bytes=4194304-8388607"})
r = c.getresponse()
sys.exit(0 if r.status == 206 and len(r.read()) == 4194304 else 1)
PY
  echo "port $1 does not answer a 4 MiB range of $2 with those bytes" >&2
  exit 1
}
check_ranges "$asset_port" "$asset_prefix/assets/video.mp4"
check_ranges "$nginx_port" "/assets/video.mp4"

# PREFIX goes before /assets: the key of the run for the asset server, nothing for nginx.
cat >"$work/images.lua" <<'LUA'
local prefix = os.getenv("PREFIX")
math.randomseed(os.time())
request = function() return wrk.format("GET", prefix .. "/assets/image-" .. math.random(1, 100) .. ".png") end
LUA
cat >"$work/ranges.lua" <<'LUA'
local prefix = os.getenv("PREFIX")
math.randomseed(os.time())
local size, chunk = 200000000, 4194304
request = function()
  local first = math.random(0, size - chunk)
  return wrk.format("GET", prefix .. "/assets/video.mp4", { ["Range"] = "bytes=" .. first .. "-" .. (first + chunk - 1) })
end
LUA

# The CPU time the server's processes have used so far, in clock ticks.
server_ticks() { # pids...
  local pid
  # The process's own line: its threads' times are summed before they are rounded to ticks.
  for pid in "$@"; do cat /proc/"$pid"/stat 2>/dev/null; done | awk '{t += $14 + $15} END {print t + 0}'
}
nginx_pids() { echo "$nginx_pid" $(pgrep -P "$nginx_pid"); }
ticks_per_second=$(getconf CLK_TCK)

# Prints "REQUESTS_PER_S MB_PER_S CPU_MICROSECONDS_PER_REQUEST" of one wrk run against the server
# whose processes are PIDS; fails when the run did not measure what it says.
measure() { # port prefix script connections pids...
  local port=$1 prefix=$2 script=$3 connections=$4 out before after
  shift 4
  before=$(server_ticks "$@")
  out=$(PREFIX=$prefix taskset -c "$load_cpus" wrk -t2 -c"$connections" -d"${duration}s" -s "$script" "http://127.0.0.1:$port") || {
    echo "wrk failed: $out" >&2
    return 1
  }
  after=$(server_ticks "$@")
  local requests non2xx errors rps mbs
  requests=$(awk '/ requests in / {print $1}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  errors=$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
  if [[ -z $requests || $requests == 0 || ${non2xx:-0} != 0 || ${errors:-0} != 0 ]]; then
    echo "port $port answered ${requests:-no} requests, ${non2xx:-0} refused, ${errors:-0} socket errors:" >&2
    echo "$out" >&2
    return 1
  fi
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  mbs=$(awk '/Transfer\/sec/ {v=$2; if (v ~ /GB/) {sub("GB","",v); v*=1024} else if (v ~ /MB/) {sub("MB","",v)} else if (v ~ /KB/) {sub("KB","",v); v/=1024} print v}' <<<"$out")
  echo "$rps $mbs $(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v n="$requests" 'BEGIN {printf "%.1f", t * 1e6 / hz / n}')"
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# The rate (requests/s or MB/s) and the servers' CPU time per request: the rate is what the page
# meets, the CPU time tells how much of it the server's own work costs when other processes share
# the cores.
compare() { # title script connections field(1 requests/s, 2 MB/s) unit
  echo "$1, $3 connections, ${duration}s, $rounds rounds (servers on CPUs $server_cpus, wrk on $load_cpus)"
  local asset=() nginx=() asset_cpu=() nginx_cpu=() figures
  for ((round = 1; round <= rounds; round++)); do
    figures=$(measure "$asset_port" "$asset_prefix" "$2" "$3" "$host_pid")
    asset+=("$(cut -d' ' -f"$4" <<<"$figures")")
    asset_cpu+=("$(cut -d' ' -f3 <<<"$figures")")
    # shellcheck disable=SC2046 # one argument per process
    figures=$(measure "$nginx_port" "" "$2" "$3" $(nginx_pids))
    nginx+=("$(cut -d' ' -f"$4" <<<"$figures")")
    nginx_cpu+=("$(cut -d' ' -f3 <<<"$figures")")
    echo "  round $round: asset server ${asset[-1]} $5 (${asset_cpu[-1]} µs CPU a request)," \
      "nginx ${nginx[-1]} $5 (${nginx_cpu[-1]} µs), load $(cut -d' ' -f1 /proc/loadavg)"
  done
  local a n ac nc
  a=$(printf '%s\n' "${asset[@]}" | median)
  n=$(printf '%s\n' "${nginx[@]}" | median)
  ac=$(printf '%s\n' "${asset_cpu[@]}" | median)
  nc=$(printf '%s\n' "${nginx_cpu[@]}" | median)
  awk -v a="$a" -v n="$n" -v ac="$ac" -v nc="$nc" -v u="$5" 'BEGIN {
    printf "  medians: asset server %.1f %s, nginx %.1f %s, ratio %.2f; CPU a request %.1f µs against %.1f µs\n",
      a, u, n, u, a / n, ac, nc }'
}

compare "small images" "$work/images.lua" 64 1 "requests/s"
compare "4 MiB ranges of a 200 MB video" "$work/ranges.lua" 8 2 "MB/s"
