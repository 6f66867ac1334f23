#!/usr/bin/env bash
# POST /Inventario/ConfermaQuantita through the service against the same work
# run directly on the database layer, 1 and 16 clients, articles with 100 and
# 10,000 stock movements.
#
# The disk's synchronous writes and the CPU of a shared machine vary a lot
# from one minute to the next, so the two sides take turns: ROUNDS rounds of
# (service, direct), and each side's figure for a cell is the median of its
# rounds.
#
# usage: bench/inventario_vs_fbclient.sh [SECONDS_PER_RUN] [BUILD_DIR] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-5}"
build="${2:-$root/build}"
rounds="${3:-3}"
[ -x "$build/corvantermsrv" ] && [ -x "$build/bench/inventario_bench" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
. "$root/scripts/lib-firebird.sh"

work="$(mktemp -d /tmp/corvan-inventario-XXXXXX)"
cleanup() {
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Articles B100_<i> and B10K_<i> for 16 clients, with 100 and 10,000
# movements each in warehouse 1, period 2, and their progressive rows.
prepare() {
  "$root/scripts/make-demo-db.sh" "$1" --force >/dev/null
  fb_query "$1/company/archivio.fdb" "SET TERM ^;
EXECUTE BLOCK AS
DECLARE c INTEGER = 0; DECLARE i INTEGER; DECLARE n INTEGER; DECLARE g VARCHAR(10);
BEGIN
  WHILE (c < 16) DO BEGIN
    FOR SELECT 'B100', 100 FROM RDB\$DATABASE UNION ALL SELECT 'B10K', 10000 FROM RDB\$DATABASE INTO :g, :n DO BEGIN
      INSERT INTO ANAMAG (CODICE, DESCRIZIONE1) VALUES (:g || '_' || :c, 'Articolo di prova');
      i = 0;
      WHILE (i < n) DO BEGIN
        INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO)
        VALUES (GEN_ID(IDMOVMAGCOUNTER,1), 1, IIF(MOD(:i, 2) = 0, 'ACQ', 'VEN'), DATE '2025-02-01', :g || '_' || :c, 1, 2);
        i = i + 1;
      END
    END
    c = c + 1;
  END
END^
SET TERM ;^
COMMIT;" >/dev/null
}
prepare "$work/svc"
prepare "$work/direct"

port=18184
cp "$build/corvantermsrv" "$work/svc/corvantermsrv"
printf '[CONFIG]\r\nPorta=%d\r\nPercorsoDatabase=%s\r\n' "$port" "$work/svc/USER.FDB" > "$work/svc/ParametriCorvanTerm.ini"
"$root/scripts/run-on-pty.py" "$work/svc/corvantermsrv" > "$work/console.txt" &
svc_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/connessione/TestConnessioneCorvanLink" && break; sleep 0.1; done
exe_pid="$(pgrep -f -x "$work/svc/corvantermsrv")"
for r in $(seq "$rounds"); do
  echo "round $r of $rounds"
  "$build/bench/inventario_bench" http "$port" "$secs" "$exe_pid" | tee -a "$work/service.txt"
  "$build/bench/inventario_bench" direct "$work/direct/USER.FDB" "$secs" | tee -a "$work/direct.txt"
done
kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true; svc_pid=""

# Median of the rounds per cell ("B100 clients=1" ...), in the order of the
# runs, of field F (5: latency, 10: CPU per request).
medians() {
  awk -v f="$2" '{ key = $2 " " $3; v[key] = v[key] " " $f; if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
       END { for (i = 1; i <= n; i++) { k = order[i]; c = split(v[k], a, " ");
               for (x = 1; x <= c; x++) for (y = x + 1; y <= c; y++) if (a[y] < a[x]) { t = a[x]; a[x] = a[y]; a[y] = t }
               print k, (c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2) } }' "$1"
}

echo
echo "median latency over $rounds rounds, service / direct (target <= 1.30):"
paste -d' ' <(medians "$work/service.txt" 5) <(medians "$work/direct.txt" 5 | awk '{print $3}') |
  awk '{ printf "  %-5s %-11s %8.2f ms / %8.2f ms = %5.2f\n", $1, $2, $3, $4, $3 / $4 }'
echo "CPU per request (service process / direct process):"
paste -d' ' <(medians "$work/service.txt" 10) <(medians "$work/direct.txt" 10 | awk '{print $3}') |
  awk '{ printf "  %-5s %-11s %8.2f ms / %8.2f ms = %5.2f\n", $1, $2, $3, $4, $3 / $4 }'
