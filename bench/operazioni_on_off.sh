#!/usr/bin/env bash
# What metrics and the access log cost the terminals: request rate of the
# connection test (the cheapest route, so the observation's share is largest)
# and of the login route, under wrk with 32 keep-alive connections, with
# Metriche=1 LogAccessi=1 and with both 0. Rounds alternate between the two,
# in turn on-off and off-on, so that a machine that speeds up or slows down
# during the run weighs on both alike. Reported: the median of each side with
# the difference, and the median of the rounds' own differences (each round's
# on against its off, run back to back: the figure a slow minute of a shared
# machine moves least), with every round's figures and the load average before
# and after (other work on the machine shows there first).
#
# usage: bench/operazioni_on_off.sh [SECONDS] [ROUNDS]   (after scripts/build.sh)
#        CORVAN_EXE=/path/to/corvantermsrv bench/operazioni_on_off.sh ...   (another build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-5}"
rounds="${2:-3}"
exe="${CORVAN_EXE:-$root/build/corvantermsrv}"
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
# Headers go in scripts: an argument with a space would be split on its way
# through the helper below (and "Accept:*/*", without the space, does not reach
# the service as an Accept header: the route would answer 404).
cat > "$work/conn.lua" <<'LUA'
wrk.headers["Accept"] = "*/*"
LUA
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
cpu_ticks() { awk '{print $14 + $15}' "/proc/$svc_pid/stat"; }
tick_hz=$(getconf CLK_TCK)
# Prints the request rate; appends to cpu_$3 the service's processor time per
# request (user + system, microseconds), which other load on the machine moves
# far less than the rate.
rate() {  # $1: path, $2: extra wrk args, $3: result key
  local before after out
  before=$(cpu_ticks)
  out=$(wrk -t2 -c32 -d"${secs}s" $2 "http://127.0.0.1:$port$1")
  after=$(cpu_ticks)
  if grep -q "Non-2xx" <<<"$out"; then
    echo "$1: the service answered with errors; this would measure those, not the route" >&2
    exit 1
  fi
  awk '/requests in/ {print $1}' <<<"$out" |
    awk -v t=$((after - before)) -v hz="$tick_hz" '{printf "%.1f\n", t / hz * 1e6 / $1}' >> "$work/cpu_$3"
  awk '/Requests\/sec/ {print $2}' <<<"$out"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A results
for r in $(seq "$rounds"); do
  order="1 0"
  [ $((r % 2)) -eq 0 ] && order="0 1"
  for mode in $order; do
    start "$mode"
    results[conn$mode]+="$(rate /connessione/TestConnessioneCorvanLink "-s $work/conn.lua" conn$mode) "
    results[login$mode]+="$(rate /user/login "-s $work/login.lua" login$mode) "
    stop
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
for route in conn login; do
  echo "$route rounds on: ${results[${route}1]}  off: ${results[${route}0]}"
  echo "$route cpu us/request on: $(tr '\n' ' ' < "$work/cpu_${route}1") off: $(tr '\n' ' ' < "$work/cpu_${route}0")"
done
for route in conn login; do
  on=$(tr ' ' '\n' <<<"${results[${route}1]}" | grep . | median)
  off=$(tr ' ' '\n' <<<"${results[${route}0]}" | grep . | median)
  awk -v r="$route" -v on="$on" -v off="$off" \
    'BEGIN {printf "%-6s on %10.1f req/s   off %10.1f req/s   cost %5.2f %%\n", r, on, off, (off-on)/off*100}'
  on=$(median < "$work/cpu_${route}1")
  off=$(median < "$work/cpu_${route}0")
  awk -v r="$route" -v on="$on" -v off="$off" \
    'BEGIN {printf "%-6s on %10.1f us cpu/req off %6.1f us cpu/req cost %5.2f %%\n", r, on, off, (on-off)/on*100}'
  # Round by round: the cost of that round's on against its off.
  paste <(tr ' ' '\n' <<<"${results[${route}1]}" | grep .) <(tr ' ' '\n' <<<"${results[${route}0]}" | grep .) |
    awk '{printf "%.2f\n", ($2 - $1) / $2 * 100}' > "$work/paired_$route"
  awk -v r="$route" -v m="$(median < "$work/paired_$route")" -v all="$(tr '\n' ' ' < "$work/paired_$route")" \
    'BEGIN {printf "%-6s cost round by round (%%): %s-> median %.2f %%\n", r, all, m}'
done
