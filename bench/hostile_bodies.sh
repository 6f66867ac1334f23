#!/usr/bin/env bash
# CPU time and peak resident memory of the service for hostile request bodies:
# a login body of 60,000 distinct members (about 840 KB), one of 9,000 members
# (under the member limit), and a 5 MiB body of nested arrays sent to a route
# with a login check. Each body is sent once to a fresh service; the figures
# are the service process's own (user+system CPU from /proc, VmHWM).
#
# usage: bench/hostile_bodies.sh [EXECUTABLE]   (default: build/corvantermsrv)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/corvantermsrv}"
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
port=18191
work="$(mktemp -d /tmp/corvan-hostile-XXXXXX)"
pty_pid=""
stop_service() {
  if [ -n "$pty_pid" ]; then
    kill "$pty_pid" 2>/dev/null || true
    wait "$pty_pid" 2>/dev/null || true
    pty_pid=""
  fi
}
trap 'stop_service; rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
def login(n):
    members = ",".join('"m%06d":%d' % (i, i) for i in range(n))
    return '{"Utente":"mario","Password":"segreto",' + members + '}'
open(w + "/login60k.json", "w").write(login(60000))
open(w + "/login9k.json", "w").write(login(9000))
half = 5242880 // 2
open(w + "/nested5m.json", "w").write("[" * half + "]" * half)
PY

clk=$(getconf CLK_TCK)
measure() {  # name route file
  cp "$exe" "$work/corvantermsrv"
  printf '[CONFIG]\r\nPorta=%d\r\n' "$port" > "$work/ParametriCorvanTerm.ini"
  "$root/scripts/run-on-pty.py" "$work/corvantermsrv" > "$work/console.txt" &
  pty_pid=$!
  local svc=""
  for _ in $(seq 100); do
    grep -q "Press ESC" "$work/console.txt" 2>/dev/null && svc=$(pgrep -P "$pty_pid" | head -1) && break
    sleep 0.1
  done
  [ -n "$svc" ] || { echo "service did not start" >&2; cat "$work/console.txt" >&2; exit 1; }
  local before after status
  before=$(awk '{print $14+$15}' "/proc/$svc/stat")
  local t0=$(date +%s.%N)
  status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 600 -H 'Accept: application/json' \
    -H 'Content-Type: application/json' --data-binary "@$work/$3" "http://127.0.0.1:$port$2" || echo "---")
  local t1=$(date +%s.%N)
  after=$(awk '{print $14+$15}' "/proc/$svc/stat")
  local hwm=$(awk '/VmHWM/ {print $2}' "/proc/$svc/status")
  printf '%-10s %-12s %6s bytes=%-8s cpu=%6.2fs wall=%6.2fs peakRSS=%6.1fMB\n' "$1" "$2" "$status" \
    "$(stat -c %s "$work/$3")" "$(echo "($after-$before)/$clk" | bc -l)" "$(echo "$t1-$t0" | bc -l)" \
    "$(echo "$hwm/1024" | bc -l)"
  stop_service
}

measure login60k /user/login login60k.json
measure login9k /user/login login9k.json
measure nested5m /user/ditte nested5m.json
