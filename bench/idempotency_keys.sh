#!/usr/bin/env bash
# The cost of an Idempotency-Key on the writing routes, through a private
# Firebird server on the loopback address: the inventory confirmation and the
# fast delivery note's scan at 16 clients (CLIENTS), each
#   nokey  requests without the header (as before),
#   key    every request with a key of its own (KEPT_BENCH_KEYS=1 of
#          bench/kept_bench): recorded, its reply kept, in the turns database
#          beside the company database on the same server.
# One service with kept attachments serves both; the runs take turns (nokey,
# key for each route and client count), ROUNDS times, and each cell is the
# median of its rounds. The Firebird server's CPU per request is reported.
#
# usage: bench/idempotency_keys.sh [SECONDS_PER_RUN] [ROUNDS]   (default 5, 3)
#
#   BUILD_DIR        build folder with corvantermsrv and bench/kept_bench
#   CORVAN_FB_PORT   port of the private server (default 3071)
#   CORVAN_FB_STATE  its state folder (default: a folder of this run); a server
#                    already running there is never used nor stopped
#   KEPT_PORT        port of the service (default 18291)
#   CLIENTS          client counts (default "16")
#   ROUTES           routes (default "conferma fastddt")
#   KEEP=1           keep the run's folder
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-5}"
rounds="${2:-3}"
case "$secs$rounds" in *[!0-9]*) echo "usage: $0 [SECONDS_PER_RUN] [ROUNDS]" >&2; exit 2 ;; esac
[ "$secs" -ge 1 ] && [ "$rounds" -ge 1 ] || { echo "SECONDS and ROUNDS at least 1" >&2; exit 2; }
clients_list="${CLIENTS:-16}"
routes="${ROUTES:-conferma fastddt}"
build="${BUILD_DIR:-$root/build}"
build="$(cd "$build" 2>/dev/null && pwd)" || { echo "no build folder: ${BUILD_DIR:-$root/build}" >&2; exit 2; }
bench="$build/bench/kept_bench"
[ -x "$build/corvantermsrv" ] && [ -x "$bench" ] || {
  echo "build first: cmake --build $build --target corvantermsrv kept_bench" >&2
  exit 2
}
bench_name=idem
sides="N K"
extra_tags=""
. "$root/bench/lib-kept-fixture.sh"
port_on="${KEPT_PORT:-18291}"
start_service "$work/on" "$port_on" "${SERVICE_SETTINGS:-}"

echo "Firebird server $CORVAN_FB_SERVER (pid $fb_pid); service on $port_on; $rounds rounds of $secs s per run"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
results="$work/results.txt"
for r in $(seq "$rounds"); do
  for n in $clients_list; do
    for route in $routes; do
      "$bench" http nokey "$port_on" "$route" "$n" "$secs" "N${n}r$r" "$fb_pid" | tee -a "$results"
      KEPT_BENCH_KEYS=1 "$bench" http key "$port_on" "$route" "$n" "$secs" "K${n}r$r" "$fb_pid" | tee -a "$results"
    done
  done
  echo "load average after round $r: $(cut -d' ' -f1-3 /proc/loadavg)"
done

echo
echo "medians of $rounds rounds; req/s, p50/p99 ms; FB ms = Firebird server CPU per request"
awk -v routes="$routes" -v clients="$clients_list" "$kept_median"'
  $1 == "RESULT" {
    k = $2 SUBSEP $3 SUBSEP $4
    rate[k] = rate[k] " " $6; p50[k] = p50[k] " " $7; p99[k] = p99[k] " " $8; fb[k] = fb[k] " " $10
    fail[k] += $9
  }
  END {
    printf "%-9s %4s | %-20s | %-20s | %8s | %7s %7s | %s\n", "route", "cl", "nokey req/s p50/p99",
           "key req/s p50/p99", "key/nokey", "FB nokey", "FB key", "failures"
    nr = split(routes, R, " "); nc = split(clients, C, " ")
    for (i = 1; i <= nr; i++) for (j = 1; j <= nc; j++) {
      line = sprintf("%-9s %4s", R[i], C[j])
      for (s = 1; s <= 2; s++) {
        side = s == 1 ? "nokey" : "key"
        k = side SUBSEP R[i] SUBSEP C[j]
        v[side] = median(rate[k])
        line = line sprintf(" | %7.0f %5.1f/%6.1f", v[side], median(p50[k]), median(p99[k]))
        f[side] = fail[k] + 0
      }
      line = line sprintf(" | %8s", v["nokey"] > 0 ? sprintf("%.3f", v["key"] / v["nokey"]) : "-")
      line = line sprintf(" | %7.3f %7.3f | %d/%d", median(fb["nokey" SUBSEP R[i] SUBSEP C[j]]),
                          median(fb["key" SUBSEP R[i] SUBSEP C[j]]), f["nokey"], f["key"])
      print line
    }
  }' "$results"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "target at 16 clients: key/nokey >= 0.90"
