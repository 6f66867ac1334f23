#!/usr/bin/env bash
# What metrics and the access log cost the terminals: request rate of the
# connection test (the cheapest route, so the observation's share is largest)
# and of the login route, under wrk with 32 keep-alive connections, with
# Metriche=1 LogAccessi=1 and with both 0. Rounds alternate between the two;
# the median of each is reported with the difference.
#
# usage: bench/operazioni_on_off.sh [SECONDS] [ROUNDS]   (after scripts/build.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-5}"
rounds="${2:-3}"
exe="$root/build/corvantermsrv"
[ -x "$exe" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
work="$(mktemp -d /tmp/corvan-bench-oper-XXXXXX)"
port=18191
cleanup() {
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/make-demo-db.sh" "$work/demo" >/dev/null
cp "$exe" "$work/corvantermsrv"
cat > "$work/login.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"Utente":"mario","Password":"mario"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json"
LUA

start() {  # $1: 1 on, 0 off
  printf '[CONFIG]\r\nPorta=%d\r\nPercorsoDatabase=%s\r\nPortaAmministrazione=0\r\nMetriche=%d\r\nLogAccessi=%d\r\n' \
    "$port" "$work/demo/USER.FDB" "$1" "$1" > "$work/ParametriCorvanTerm.ini"
  "$work/corvantermsrv" --servizio > /dev/null 2>&1 &
  svc_pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/connessione/TestConnessioneCorvanLink" && return; sleep 0.1; done
  echo "service did not start" >&2; exit 1
}
stop() { kill "$svc_pid"; wait "$svc_pid" || true; svc_pid=""; }
rate() {  # $1: path, $2: extra wrk args
  wrk -t2 -c32 -d"${secs}s" $2 "http://127.0.0.1:$port$1" | awk '/Requests\/sec/ {print $2}'
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A results
for r in $(seq "$rounds"); do
  for mode in 1 0; do
    start "$mode"
    results[conn$mode]+="$(rate /connessione/TestConnessioneCorvanLink "-H Accept:*/*") "
    results[login$mode]+="$(rate /user/login "-s $work/login.lua") "
    stop
  done
done
for route in conn login; do
  on=$(tr ' ' '\n' <<<"${results[${route}1]}" | grep . | median)
  off=$(tr ' ' '\n' <<<"${results[${route}0]}" | grep . | median)
  awk -v r="$route" -v on="$on" -v off="$off" \
    'BEGIN {printf "%-6s on %10.1f req/s   off %10.1f req/s   cost %5.2f %%\n", r, on, off, (off-on)/off*100}'
done
