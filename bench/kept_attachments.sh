#!/usr/bin/env bash
# Kept attachments against one attachment per request, through a private
# Firebird server on the loopback address: login, the goods-receipt document,
# the inventory scan, the inventory confirmation and the fast delivery note's
# scan at 1, 16 and 64 clients, each
#   on    through a service that keeps its attachments (the default),
#   off   through a second service with RiusoConnessioni=0 (one attachment
#         per request),
#   kept  the same statements by hand on attachments this benchmark's own
#         process keeps (the floor; login and the confirmation only).
# Both services run side by side on the same databases; the runs take turns
# (on, off, kept for each route and client count, then the next), ROUNDS times,
# and each cell is the median of its rounds, so a busy minute of a shared
# machine weighs on all sides alike. The Firebird server's CPU time (from
# /proc) per request is reported for on and off.
#
# usage: bench/kept_attachments.sh [SECONDS_PER_RUN] [ROUNDS]   (default 5, 2)
#
#   BUILD_DIR        build folder with corvantermsrv and bench/kept_bench
#                    (default build/)
#   CORVAN_FB_PORT   port of the private server (default 3071)
#   CORVAN_FB_STATE  its state folder (default: a folder of this run); a server
#                    already running there is never used nor stopped
#   KEPT_PORT        port of the service with kept attachments (default 18291;
#                    the other service takes the next one)
#   CLIENTS          client counts (default "1 16 64")
#   ROUTES           routes (default "login idddt scan conferma fastddt"; also
#                    conferma10k: every client counts BIG10K, an article with
#                    10,000 movements in 2025)
#   KEEP=1           keep the run's folder
#   EXCHANGES=1      first count, with strace, the kept side's exchanges with
#                    the Firebird server per request of each route (its sends
#                    on its sockets to the server, over one client's run of
#                    2 s after a warm-up run of 1 s)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-5}"
rounds="${2:-2}"
case "$secs$rounds" in *[!0-9]*) echo "usage: $0 [SECONDS_PER_RUN] [ROUNDS]" >&2; exit 2 ;; esac
[ "$secs" -ge 1 ] && [ "$rounds" -ge 1 ] || { echo "SECONDS and ROUNDS at least 1" >&2; exit 2; }
clients_list="${CLIENTS:-1 16 64}"
routes="${ROUTES:-login idddt scan conferma fastddt}"
build="${BUILD_DIR:-$root/build}"
build="$(cd "$build" 2>/dev/null && pwd)" || { echo "no build folder: ${BUILD_DIR:-$root/build}" >&2; exit 2; }
bench="$build/bench/kept_bench"
[ -x "$build/corvantermsrv" ] && [ -x "$bench" ] || {
  echo "build first: cmake --build $build --target corvantermsrv kept_bench" >&2
  exit 2
}
bench_name=kept
sides="N F H"
extra_tags=""
[ "${EXCHANGES:-0}" = 1 ] && extra_tags=" Xw:1 Xc:1"  # the warm-up and counted runs of the exchanges
. "$root/bench/lib-kept-fixture.sh"
port_on="${KEPT_PORT:-18291}"
port_off=$((port_on + 1))
start_service "$work/on" "$port_on" ""
start_service "$work/off" "$port_off" $'RiusoConnessioni=0\r\n'

echo "Firebird server $CORVAN_FB_SERVER (pid $fb_pid); services: kept on $port_on, per request on $port_off;" \
  "$rounds rounds of $secs s per run"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
results="$work/results.txt"
if [ "${EXCHANGES:-0}" = 1 ]; then
  command -v strace >/dev/null || { echo "EXCHANGES=1 needs strace" >&2; exit 2; }
  svc_pid="$(pgrep -f -x "$work/on/corvantermsrv")"
  for route in $routes; do
    "$bench" http on "$port_on" "$route" 1 1 Xw "$fb_pid" >/dev/null
    trace="$work/strace-$route.txt"
    strace -f -qq -e trace=sendto,sendmsg,write,writev -o "$trace" -p "$svc_pid" &
    tracer=$!
    sleep 1  # attached to every thread before the run
    line="$("$bench" http on "$port_on" "$route" 1 2 Xc "$fb_pid")"
    kill -INT "$tracer"
    wait "$tracer" 2>/dev/null || true
    fds="$(ss -tnpH "dport = :$CORVAN_FB_PORT" | grep "pid=$svc_pid," | grep -o 'fd=[0-9]*' | cut -d= -f2 | sort -u)"
    sends=0
    for fd in $fds; do
      sends=$((sends + $(grep -cE "^[0-9]+ +(sendto|sendmsg|write|writev)\($fd," "$trace" || true)))
    done
    requests="$(echo "$line" | awk '{print $5}')"
    echo "EXCHANGES $route: $sends sends to the server over $requests requests:"       "$(awk -v s="$sends" -v n="$requests" 'BEGIN { printf "%.1f", (n > 0 ? s / n : 0) }') a request"
  done
fi
for r in $(seq "$rounds"); do
  for n in $clients_list; do
    for route in $routes; do
      "$bench" http on "$port_on" "$route" "$n" "$secs" "N${n}r$r" "$fb_pid" | tee -a "$results"
      "$bench" http off "$port_off" "$route" "$n" "$secs" "F${n}r$r" "$fb_pid" | tee -a "$results"
      case "$route" in
        login | conferma)
          "$bench" hand kept "$CORVAN_FB_SERVER:$users_db" "$CORVAN_FB_SERVER:" "$route" "$n" "$secs" "H${n}r$r" \
            "$fb_pid" | tee -a "$results"
          ;;
      esac
    done
  done
  echo "load average after round $r: $(cut -d' ' -f1-3 /proc/loadavg)"
done

# The median over the rounds of each figure, per side, route and clients;
# then one line per route and clients.
echo
echo "medians of $rounds rounds; req/s, p50/p99 ms; FB ms = Firebird server CPU per request"
awk -v routes="$routes" -v clients="$clients_list" "$kept_median"'
  $1 == "RESULT" {
    k = $2 SUBSEP $3 SUBSEP $4
    rate[k] = rate[k] " " $6; p50[k] = p50[k] " " $7; p99[k] = p99[k] " " $8; fb[k] = fb[k] " " $10
    fail[k] += $9
  }
  END {
    printf "%-9s %4s | %-20s | %-20s | %-20s | %6s %6s | %7s %7s | %s\n", "route", "cl", "on req/s p50/p99",
           "off req/s p50/p99", "kept req/s p50/p99", "on/off", "on/kept", "FB on", "FB off", "failures"
    nr = split(routes, R, " "); nc = split(clients, C, " ")
    for (i = 1; i <= nr; i++) for (j = 1; j <= nc; j++) {
      line = sprintf("%-9s %4s", R[i], C[j])
      for (s = 1; s <= 3; s++) {
        side = s == 1 ? "on" : s == 2 ? "off" : "kept"
        k = side SUBSEP R[i] SUBSEP C[j]
        v[side] = median(rate[k])
        if (v[side] < 0) line = line sprintf(" | %-20s", "-")
        else line = line sprintf(" | %7.0f %5.1f/%6.1f", v[side], median(p50[k]), median(p99[k]))
        f[side] = fail[k] + 0
      }
      line = line sprintf(" | %6s %6s", v["off"] > 0 ? sprintf("%.2f", v["on"] / v["off"]) : "-",
                          v["kept"] > 0 ? sprintf("%.2f", v["on"] / v["kept"]) : "-")
      line = line sprintf(" | %7.3f %7.3f | %d/%d/%d", median(fb["on" SUBSEP R[i] SUBSEP C[j]]),
                          median(fb["off" SUBSEP R[i] SUBSEP C[j]]), f["on"], f["off"], f["kept"])
      print line
    }
  }' "$results"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "targets at 16 clients: on/off >= 5 (login, idddt, scan), >= 3 (conferma, fastddt); on/kept >= 0.67"
