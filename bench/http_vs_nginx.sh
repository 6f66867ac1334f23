#!/usr/bin/env bash
# Request rate of the connection test against nginx serving the same 20-byte
# body on loopback, both under wrk with 64 keep-alive connections; then the
# service's resident memory with 1,000 idle keep-alive connections open.
# Each server is held to the last CPU and wrk to the others, so that the two
# servers get the same share of the machine; three alternating rounds, the
# median of each reported.
#
# usage: bench/http_vs_nginx.sh [SECONDS]    (run from a release build: scripts/build.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-10}"
exe="$root/build/corvantermsrv"
[ -x "$exe" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
command -v wrk >/dev/null && command -v nginx >/dev/null || "$root/scripts/install-deps.sh"

work="$(mktemp -d /tmp/corvan-bench-XXXXXX)"
svc_port=18181
ngx_port=18182
cleanup() {
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$exe" "$work/corvantermsrv"
printf '[CONFIG]\r\nPorta=%d\r\n' "$svc_port" > "$work/ParametriCorvanTerm.ini"
last_cpu=$(( $(nproc) - 1 ))
load_cpus="0-$(( last_cpu > 0 ? last_cpu - 1 : 0 ))"
taskset -c "$last_cpu" "$root/scripts/run-on-pty.py" "$work/corvantermsrv" > "$work/console.txt" &
svc_pid=$!

mkdir -p "$work/www"
printf 'CorvanLinkRestDemo01' > "$work/www/TestConnessioneCorvanLink"
cat > "$work/nginx.conf" <<NGX
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx-access.log;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$ngx_port;
    location /connessione/ { alias $work/www/; default_type text/plain; }
  }
}
NGX
taskset -c "$last_cpu" nginx -c "$work/nginx.conf" -p "$work"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$svc_port/connessione/TestConnessioneCorvanLink" && break; sleep 0.1; done

rate() {
  taskset -c "$load_cpus" wrk -t1 -c64 -d"${secs}s" -H 'Accept: */*' "$1" | awk '/Requests\/sec/ {print $2}'
}
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
svc=(); ngx=()
for round in 1 2 3; do
  svc+=("$(rate "http://127.0.0.1:$svc_port/connessione/TestConnessioneCorvanLink")")
  ngx+=("$(rate "http://127.0.0.1:$ngx_port/connessione/TestConnessioneCorvanLink")")
done
echo "rounds: service ${svc[*]}; nginx ${ngx[*]}"
svc_rate=$(median3 "${svc[@]}")
ngx_rate=$(median3 "${ngx[@]}")
echo "service: $svc_rate requests/s"
echo "nginx:   $ngx_rate requests/s"
awk -v s="$svc_rate" -v n="$ngx_rate" 'BEGIN { printf "ratio service/nginx: %.2f (target >= 0.50)\n", s / n }'

srv=$(pgrep -f "^$work/corvantermsrv" | head -1)
python3 - "$svc_port" "$srv" <<'PY'
import socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) / 1024
before = rss()
conns = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n")
    conns.append(s)
for s in conns:
    s.recv(4096)
time.sleep(1)
threads = len(__import__("os").listdir(f"/proc/{pid}/task"))
print(f"resident memory: {before:.1f} MiB before, {rss():.1f} MiB with 1000 idle keep-alive connections "
      f"({threads} threads; target < 128 MiB)")
PY
