#!/usr/bin/env bash
# What metrics and the access log cost a request, counted in instructions:
# the service runs under valgrind (callgrind) with Metriche=1 LogAccessi=1 and
# with both 0, takes the connection test (the cheapest route, so the
# observation's share is largest) and then the login route from wrk for a
# while, and the instructions of the request threads and of the two log
# writers are divided by the requests answered. Unlike a request rate, the
# count does not move with other load on the machine: two runs agree to a few
# tenths of a percent, so a difference of one or two percent can be read.
# It counts the process's own instructions, not the kernel's work for it (the
# network, the same in both modes; the access log adds one write per batch):
# bench/operazioni_on_off.sh prints the share of user time to weigh it by.
#
# usage: bench/operazioni_istruzioni.sh [SECONDS] [ROUNDS]   (after scripts/build.sh;
#        default 15 s of load per run, 2 rounds)
#        CORVAN_EXE=/path/to/corvantermsrv bench/operazioni_istruzioni.sh ...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-15}"
rounds="${2:-2}"
case "$secs$rounds" in *[!0-9]*) echo "usage: $0 [SECONDS] [ROUNDS]" >&2; exit 2 ;; esac
exe="${CORVAN_EXE:-$root/build/corvantermsrv}"
[ -x "$exe" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
command -v valgrind >/dev/null && command -v wrk >/dev/null || "$root/scripts/install-deps.sh"
work="$(mktemp -d /tmp/corvan-bench-istr-XXXXXX)"
port=18195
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

# Instructions per request of one run: $1 mode (1 on, 0 off), $2 path, $3 extra wrk args.
run() {
  printf '[CONFIG]\r\nPorta=%d\r\nPercorsoDatabase=%s\r\nPortaAmministrazione=0\r\nMetriche=%d\r\nLogAccessi=%d\r\n' \
    "$port" "$work/demo/USER.FDB" "$1" "$1" > "$work/ParametriCorvanTerm.ini"
  # Counted: the request threads and the writers of the two logs; not the
  # start, the stop, nor the one request that sees the service up.
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" --collect-atstart=no --dump-instr=no \
    --toggle-collect='corvan::(anonymous namespace)::ServeTask::run()' \
    --toggle-collect='corvan::(anonymous namespace)::BatchingChannel::Run()' \
    --toggle-collect='corvan::(anonymous namespace)::AccessWriter::Run()' \
    "$work/corvantermsrv" --servizio > /dev/null 2> "$work/vg.txt" &
  svc_pid=$!
  local up=""
  for _ in $(seq 300); do
    curl -s -o /dev/null -H 'Accept: */*' "http://127.0.0.1:$port/connessione/TestConnessioneCorvanLink" && { up=1; break; }
    sleep 0.2
  done
  [ -n "$up" ] || { echo "service did not start under valgrind" >&2; exit 1; }
  local out n
  out=$(wrk -t1 -c8 -d"${secs}s" $3 "http://127.0.0.1:$port$2")
  if grep -q "Non-2xx" <<<"$out"; then
    echo "$2: the service answered with errors; this would count those, not the route" >&2
    exit 1
  fi
  n=$(awk '/requests in/ {print $1}' <<<"$out")
  kill "$svc_pid"
  wait "$svc_pid" || true
  svc_pid=""
  local total
  total=$(awk '/Collected :/ {gsub(",", "", $4); print $4}' "$work/vg.txt")
  [ -n "$total" ] && [ "${n:-0}" -gt 0 ] || { echo "no count for mode $1 on $2" >&2; exit 1; }
  awk -v t="$total" -v n="$((n + 1))" 'BEGIN {printf "%.0f\n", t / n}'
}

declare -A per
for r in $(seq "$rounds"); do
  order="1 0"
  [ $((r % 2)) -eq 0 ] && order="0 1"
  for mode in $order; do
    per[conn$mode]+="$(run "$mode" /connessione/TestConnessioneCorvanLink "-s $work/conn.lua") "
    per[login$mode]+="$(run "$mode" /user/login "-s $work/login.lua") "
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "instructions per request (request threads and log writers), $rounds rounds of $secs s under callgrind"
for route in conn login; do
  echo "$route rounds on: ${per[${route}1]} off: ${per[${route}0]}"
  on=$(median <<<"${per[${route}1]}")
  off=$(median <<<"${per[${route}0]}")
  awk -v r="$route" -v on="$on" -v off="$off" \
    'BEGIN {printf "%-6s on %9d  off %9d  instructions/request  cost %5.2f %%\n", r, on, off, (on-off)/off*100}'
done
