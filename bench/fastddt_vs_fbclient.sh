#!/usr/bin/env bash
# POST /FastDDT/InputArticolo (1 and 16 clients) and
# POST /FastDDT/InputDoc/CheckPreScarico (one client, pre-movements in step or
# rebuilt after a scan) through the service against the same work run
# directly on the database layer, on orders and notes of 10 and 500 rows.
#
# usage: bench/fastddt_vs_fbclient.sh [SECONDS_PER_RUN] [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-5}"
build="${2:-$root/build}"
[ -x "$build/corvantermsrv" ] && [ -x "$build/bench/fastddt_bench" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
. "$root/scripts/lib-firebird.sh"

work="$(mktemp -d /tmp/corvan-fastddt-XXXXXX)"
cleanup() {
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# For 16 clients c: articles BA<c>_0 .. BA<c>_499 with stock in warehouse 1
# (a purchase of 1,000,000 in period 2 and their progressive rows); order
# BN10_<c> (id 2000+c) of the first 10 of them and BN500_<c> (id 2100+c) of
# all 500, line ORC, type OC, committed, 100,000 ordered per row with 1
# delivered; today's open note 3000+c (3100+c) of line DT holding the order's
# reference row and one row of 1 unit per commitment row, no pre-movements yet.
prepare() {
  "$root/scripts/make-demo-db.sh" "$1" --force >/dev/null
  fb_query "$1/company/archivio.fdb" "SET TERM ^;
EXECUTE BLOCK AS
DECLARE c INTEGER = 0; DECLARE k INTEGER; DECLARE n INTEGER; DECLARE s INTEGER;
DECLARE art VARCHAR(30); DECLARE idmov INTEGER;
BEGIN
  WHILE (c < 16) DO BEGIN
    k = 0;
    WHILE (k < 500) DO BEGIN
      art = 'BA' || c || '_' || k;
      INSERT INTO ANAMAG (CODICE, DESCRIZIONE1, UDM, STATUS) VALUES (:art, 'Articolo di prova', 'PZ', 0);
      INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO)
      VALUES (GEN_ID(IDMOVMAGCOUNTER,1), 1, 'ACQ', DATE '2025-02-01', :art, 1000000, 1);
      INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE, QUANTITAPRESENTE, QACQUISTATA, UBICAZIONE)
      VALUES (GEN_ID(IDPROGMAGCOUNTER,1), 1, 2, :art, 1000000, 1000000, '');
      k = k + 1;
    END
    FOR SELECT 0, 10 FROM RDB\$DATABASE UNION ALL SELECT 1, 500 FROM RDB\$DATABASE INTO :s, :n DO BEGIN
      INSERT INTO ORDC (ID, SERDOC, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICECLIENTE, SCARICATO)
      VALUES (2000 + 100 * :s + :c, 'BN' || :n || '_' || :c, 'ORC', 'OC', DATE '2026-01-15',
              'B' || (2000 + 100 * :s + :c), 'C00001', 1);
      INSERT INTO DDT (ID, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICECLIENTE,
                       FATTURATO, STAMPATO, SCARICATO, STATOCONTOTERZI, TOTALEIMPONIBILE)
      VALUES (3000 + 100 * :s + :c, 'DT', 'DDT', CURRENT_DATE, 'B' || (3000 + 100 * :s + :c), 'C00001',
              0, 0, 0, 0, 1.5 * :n);
      INSERT INTO RIGHEDDT (CODICEDOCUMENTO, NRIGA, DESCRIZIONE)
      VALUES (3000 + 100 * :s + :c, 1, 'Rif.to a Ordine Numero B' || (2000 + 100 * :s + :c) || ' del 15/01/2026');
      k = 0;
      WHILE (k < n) DO BEGIN
        art = 'BA' || c || '_' || k;
        idmov = GEN_ID(IDMOVORDCOUNTER,1);
        INSERT INTO RIGHEORDC (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, DESCRIZIONE, UDM, QUANTITAINCIFRE,
                               PREZZOUNITARIO, CODIVA)
        VALUES (2000 + 100 * :s + :c, :k + 1, :art, 'Articolo di prova', 'PZ', 100000, 1.5, 22);
        INSERT INTO MOVORD (ID, MAGAZZINO, CAUSALE, DATA, RIFIDDOC, RIFNRIGADOC, RIFDATADOC, RIFNUMDOC,
                            CODICECLIENTE, CODICEARTICOLO, QUANTITAORDINATA, QUANTITAEVASA, QUANTITAANNULLATA,
                            NOECOMMERCE)
        VALUES (:idmov, 1, 'OC', DATE '2026-01-15', 2000 + 100 * :s + :c, :k + 1, DATE '2026-01-15',
                'B' || (2000 + 100 * :s + :c), 'C00001', :art, 100000, 1, 0, 0);
        INSERT INTO RIGHEDDT (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, DESCRIZIONE, UDM, QUANTITAINCIFRE,
                              PREZZOUNITARIO, IMPORTO, CODIVA, RIFMOVORD)
        VALUES (3000 + 100 * :s + :c, :k + 2, :art, 'Articolo di prova', 'PZ', 1, 1.5, 1.5, 22, :idmov);
        k = k + 1;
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

port=18185
cp "$build/corvantermsrv" "$work/svc/corvantermsrv"
printf '[CONFIG]\r\nPorta=%d\r\nPercorsoDatabase=%s\r\n' "$port" "$work/svc/USER.FDB" > "$work/svc/ParametriCorvanTerm.ini"
"$root/scripts/run-on-pty.py" "$work/svc/corvantermsrv" > "$work/console.txt" &
svc_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/connessione/TestConnessioneCorvanLink" && break; sleep 0.1; done
"$build/bench/fastddt_bench" http "$port" "$secs" | tee "$work/service.txt"
kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true; svc_pid=""

"$build/bench/fastddt_bench" direct "$work/direct/USER.FDB" "$secs" | tee "$work/direct.txt"

echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median latency, service / direct (target <= 1.30):"
paste -d' ' <(awk '{print $2, $3, $4, $6}' "$work/service.txt") <(grep -v attach: "$work/direct.txt" | awk '{print $6}') |
  awk '{ printf "  %-24s %-9s %-11s %9.2f ms / %9.2f ms = %5.2f\n", $1, $2, $3, $4, $5, $4 / $5 }'
