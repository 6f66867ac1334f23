#!/usr/bin/env bash
# The login and location routes through the service against the same
# statements run directly on the database layer, with 1, 16 and 64 clients.
#
# usage: bench/routes_vs_fbclient.sh [SECONDS_PER_RUN]   (after scripts/build.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-5}"
build="$root/build"
[ -x "$build/corvantermsrv" ] && [ -x "$build/bench/routes_bench" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
. "$root/scripts/lib-firebird.sh"

work="$(mktemp -d /tmp/corvan-routes-XXXXXX)"
cleanup() {
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/make-demo-db.sh" "$work/demo" --force >/dev/null
# One article with a progressive row per client, so clients never update the same row.
sql=""
for i in $(seq 0 63); do
  sql+="INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE, UBICAZIONE) VALUES (GEN_ID(IDPROGMAGCOUNTER,1), 1, 2, 'BENCH$i', '');"
done
fb_query "$work/demo/company/archivio.fdb" "$sql COMMIT;" >/dev/null

port=18183
cp "$build/corvantermsrv" "$work/corvantermsrv"
printf '[CONFIG]\r\nPorta=%d\r\nPercorsoDatabase=%s\r\n' "$port" "$work/demo/USER.FDB" > "$work/ParametriCorvanTerm.ini"
"$root/scripts/run-on-pty.py" "$work/corvantermsrv" > "$work/console.txt" &
svc_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/connessione/TestConnessioneCorvanLink" && break; sleep 0.1; done

"$build/bench/routes_bench" http "$port" "$secs" | tee "$work/service.txt"
kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true; svc_pid=""

"$build/bench/routes_bench" direct "$work/demo/USER.FDB" "$work/demo/company/archivio.fdb" "$secs" | tee "$work/direct.txt"

echo
echo "median latency, service / direct (target <= 1.30):"
median() { awk '{ for (i = 1; i <= NF; i++) if ($i == "median=" || $i ~ /^median=/) { v = substr($i, 8); if (v == "") v = $(i + 1); print $2, $3, v } }' "$1"; }
paste -d' ' <(median "$work/service.txt") <(median "$work/direct.txt") |
  awk '{ printf "  %-18s %-12s %6.2f\n", $1, $2, $3 / $6 }'
