#!/usr/bin/env bash
# Request rate of the connection test against nginx serving the same 20-byte
# body on loopback, both under wrk with 64 keep-alive connections; the
# service with its own logs, metrics and access log on, nginx with 4 workers
# and no access log. Both servers are held to the same last 4 CPUs and wrk to
# the others; three alternating rounds, the median of each reported, and the
# service's context switches per request. Then the service's resident memory
# and threads with 1,000 idle keep-alive connections from 10 loopback
# addresses, and with 10,000 from 100 addresses, and the time a new request
# takes while they are open.
#
# usage: bench/http_vs_nginx.sh [SECONDS]    (run from a release build: scripts/build.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-10}"
exe="$root/build/corvantermsrv"
[ -x "$exe" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
command -v wrk >/dev/null && command -v nginx >/dev/null || "$root/scripts/install-deps.sh"

work="$(mktemp -d /tmp/corvan-bench-XXXXXX)"
ngx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cleanup() {
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$exe" "$work/corvantermsrv"
# Any free port, read from the console; 200 connections per address leave
# room for the idle ones below.
printf '[CONFIG]\r\nPorta=0\r\nConnessioniPerIndirizzo=200\r\n' > "$work/ParametriCorvanTerm.ini"
cpus=$(nproc)
first_server=$(( cpus > 5 ? cpus - 4 : cpus / 2 ))
server_cpus="$first_server-$(( cpus - 1 ))"
load_cpus="0-$(( first_server > 1 ? first_server - 1 : 0 ))"
taskset -c "$server_cpus" "$root/scripts/run-on-pty.py" "$work/corvantermsrv" > "$work/console.txt" &
svc_pid=$!
svc_port=""
for _ in $(seq 100); do
  svc_port=$(sed -n 's/^Starting HTTP Server on port \([0-9]*\).*/\1/p' "$work/console.txt" | head -1)
  [ -n "$svc_port" ] && break
  sleep 0.1
done
[ -n "$svc_port" ] || { echo "the service did not start" >&2; cat "$work/console.txt" >&2; exit 1; }

mkdir -p "$work/www"
printf 'CorvanLinkRestDemo01' > "$work/www/TestConnessioneCorvanLink"
cat > "$work/nginx.conf" <<NGX
worker_processes 4;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$ngx_port;
    location /connessione/ { alias $work/www/; default_type text/plain; }
  }
}
NGX
taskset -c "$server_cpus" nginx -c "$work/nginx.conf" -p "$work"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$svc_port/connessione/TestConnessioneCorvanLink" && break; sleep 0.1; done
srv=$(pgrep -f "^$work/corvantermsrv" | head -1)

# Context switches of all the service's threads so far.
switches() {
  cat /proc/"$srv"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n}'
}
rate() {
  taskset -c "$load_cpus" wrk -t2 -c64 -d"${secs}s" -H 'Accept: */*' "$1" | awk '/Requests\/sec/ {print $2}'
}
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
svc=(); ngx=(); per=()
for round in 1 2 3; do
  before=$(switches)
  r=$(rate "http://127.0.0.1:$svc_port/connessione/TestConnessioneCorvanLink")
  after=$(switches)
  svc+=("$r")
  per+=("$(awk -v a="$after" -v b="$before" -v r="$r" -v s="$secs" 'BEGIN { printf "%.3f", (a - b) / (r * s) }')")
  ngx+=("$(rate "http://127.0.0.1:$ngx_port/connessione/TestConnessioneCorvanLink")")
done
echo "rounds: service ${svc[*]}; nginx ${ngx[*]}"
svc_rate=$(median3 "${svc[@]}")
ngx_rate=$(median3 "${ngx[@]}")
echo "service: $svc_rate requests/s (logs, metrics and access log on)"
echo "nginx:   $ngx_rate requests/s (4 workers, no access log)"
awk -v s="$svc_rate" -v n="$ngx_rate" 'BEGIN { printf "ratio service/nginx: %.2f (target >= 0.80)\n", s / n }'
echo "service context switches per request: $(median3 "${per[@]}") (target <= 0.2)"

python3 - "$svc_port" "$srv" <<'PY'
import os, resource, socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
GET = b"GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n"
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) / 1024
def threads():
    return len(os.listdir(f"/proc/{pid}/task"))
def one_request_ms(samples=21):
    times = []
    for _ in range(samples):
        s = socket.create_connection(("127.0.0.1", port))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        start = time.perf_counter()
        s.sendall(GET)
        got = b""
        while b"CorvanLinkRestDemo01" not in got:
            got += s.recv(4096)
        times.append((time.perf_counter() - start) * 1000)
        s.close()
    return sorted(times)[len(times) // 2]
def idle(count, addresses):
    conns = []
    for i in range(count):
        s = socket.socket()
        s.bind((f"127.0.{1 + i % addresses // 250}.{1 + i % addresses % 250}", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(GET)
        conns.append(s)
    for s in conns:
        s.recv(4096)
    # The work threads that the connections' first requests started end
    # after 5 s without work.
    time.sleep(7)
    return conns
before = rss()
held = idle(1000, 10)
print(f"1,000 idle keep-alive connections from 10 addresses: {rss():.1f} MiB resident ({before:.1f} MiB before), "
      f"{threads()} threads, a new request in {one_request_ms():.2f} ms")
for s in held:
    s.close()
time.sleep(1)
held = idle(10000, 100)
print(f"10,000 idle keep-alive connections from 100 addresses: {rss():.1f} MiB resident (target <= 64), "
      f"{threads()} threads (target <= 32), a new request in {one_request_ms():.2f} ms (target < 1)")
PY
