#!/usr/bin/env bash
# The loopback asset server against nginx serving the same folder on 127.0.0.1, measured with wrk:
#   1. requests per second for small images, 64 connections;
#   2. MB/s for random 4 MiB byte ranges of a 200 MB video, 8 connections.
# Needs nginx and wrk (not part of the project's dependencies) and a build with
# -DTAMSEL_BUILD_BENCH=ON (target asset_server_host_bench). Every run is bounded by DURATION.
#
# Usage: bench/asset_server_vs_nginx.sh [BUILD_DIR] [DURATION_SECONDS]
set -euo pipefail
build=${1:-build}
duration=${2:-10}
host_bin=$build/bin/asset_server_host_bench
for tool in nginx wrk; do
  command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 127; }
done
[[ -x $host_bin ]] || { echo "$host_bin missing: build with -DTAMSEL_BUILD_BENCH=ON" >&2; exit 2; }

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/ws/assets" "$work/nginx"
for i in $(seq 1 100); do head -c 8192 /dev/urandom >"$work/ws/assets/image-$i.png"; done
head -c 200000000 /dev/urandom >"$work/ws/assets/video.mp4"

chmod -R a+rX "$work"

coproc HOST { "$host_bin" "$work/ws"; }
exec 3>&"${HOST[1]}"
read -r asset_port <&"${HOST[0]}"

nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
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
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
sleep 1

cat >"$work/images.lua" <<'LUA'
math.randomseed(os.time())
request = function() return wrk.format("GET", "/assets/image-" .. math.random(1, 100) .. ".png") end
LUA
cat >"$work/ranges.lua" <<'LUA'
math.randomseed(os.time())
local size, chunk = 200000000, 4194304
request = function()
  local first = math.random(0, size - chunk)
  return wrk.format("GET", "/assets/video.mp4", { ["Range"] = "bytes=" .. first .. "-" .. (first + chunk - 1) })
end
LUA

run() { # name port script connections
  local out
  out=$(wrk -t4 -c"$4" -d"${duration}s" -s "$3" "http://127.0.0.1:$2" 2>&1)
  local rps mbs
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  mbs=$(awk '/Transfer\/sec/ {v=$2; if (v ~ /GB/) {sub("GB","",v); v*=1024} else if (v ~ /MB/) {sub("MB","",v)} else if (v ~ /KB/) {sub("KB","",v); v/=1024} print v}' <<<"$out")
  local non2xx
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  echo "$1 requests/s=$rps MB/s=$mbs non-2xx=${non2xx:-0}"
}

echo "small images, 64 connections, ${duration}s"
run "  asset server" "$asset_port" "$work/images.lua" 64
run "  nginx       " "$nginx_port" "$work/images.lua" 64
echo "4 MiB ranges of a 200 MB video, 8 connections, ${duration}s"
run "  asset server" "$asset_port" "$work/ranges.lua" 8
run "  nginx       " "$nginx_port" "$work/ranges.lua" 8
