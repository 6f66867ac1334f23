#!/usr/bin/env bash
# Terminals under load while the Firebird server restarts: TERMINALS simulated
# handheld terminals (default 32) work for SECONDS (default 60) on the
# goods-receipt check and the location assignment through the service, whose
# user directory and company database are served by a private Firebird server
# on the loopback address; at half time the server is stopped and started
# again with its databases kept. At the end the database must hold exactly the
# confirmations and locations the terminals were told succeeded (see
# bench/load_fault.cpp). Exit status 0 when it does, 1 when it does not, 2 when
# the set-up failed.
#
# usage: bench/load_fault.sh [TERMINALS] [SECONDS]
#
#   BUILD_DIR        build folder with corvantermsrv and bench/load_fault
#                    (default build/)
#   CORVAN_FB_PORT   port of the private server (default 3061)
#   CORVAN_FB_STATE  its state folder (default: a folder of this run); a server
#                    already running there is never used nor stopped
#   LOAD_PORT        port of the service (default 18283); with two processes,
#                    nginx's port, the processes on the two ports after it
#   LOAD_PROCESSES=2 two service processes behind nginx, set up by
#                    scripts/scale-out.sh in the run's folder (hash of the
#                    terminal's address; each terminal connects from a
#                    loopback address of its own, 127.0.1.<i>); default 1: one
#                    process, the terminals connecting to it directly
#   LOAD_SETTINGS    more [CONFIG] lines for the service's settings (each
#                    process's), separated by ";", e.g. "RiusoConnessioni=0"
#   LOAD_FREEZE=N    instead of the restart, the server is frozen for N
#                    seconds (SIGSTOP, then SIGCONT): its connections stay
#                    open and nothing is answered, as with a hung server or a
#                    host gone silent
#   LOAD_FAULT       with two processes, instead of the server's restart:
#                    "kill" kills process 1 (SIGKILL) and starts it again 5 s
#                    later; "stop" freezes the server, stops process 1 the
#                    bounded way (SIGTERM), thaws the server and starts the
#                    process again. Its terminals go to process 2 meanwhile
#   LOAD_KEYS=N      the terminals send an Idempotency-Key with every request
#                    and send an unanswered one again with its key for up to
#                    N seconds (bench/load_fault.cpp, --keys)
#   KEEP=1           keep the run's folder (databases, service log, console)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
terminals="${1:-32}"
secs="${2:-60}"
case "$terminals$secs" in *[!0-9]*) echo "usage: $0 [TERMINALS] [SECONDS]" >&2; exit 2 ;; esac
processes="${LOAD_PROCESSES:-1}"
case "$processes" in 1 | 2) ;; *) echo "LOAD_PROCESSES is 1 or 2" >&2; exit 2 ;; esac
case "${LOAD_FREEZE:-}" in "") ;; *[!0-9]*) echo "LOAD_FREEZE is a number of seconds" >&2; exit 2 ;; esac
case "${LOAD_FAULT:-}" in "") ;; kill | stop) [ "$processes" = 2 ] || { echo "LOAD_FAULT needs two processes" >&2; exit 2; } ;;
  *) echo "LOAD_FAULT is kill or stop" >&2; exit 2 ;; esac
[ -z "${LOAD_FREEZE:-}" ] || [ -z "${LOAD_FAULT:-}" ] || { echo "LOAD_FREEZE or LOAD_FAULT, not both" >&2; exit 2; }
case "${LOAD_KEYS:-}" in "") keys=() ;; *[!0-9]*) echo "LOAD_KEYS is a number of seconds" >&2; exit 2 ;;
  *) keys=(--keys "$LOAD_KEYS") ;; esac
[ "$terminals" -ge 1 ] && [ "$terminals" -le 62 ] && [ "$secs" -ge 4 ] || { echo "TERMINALS 1..62, SECONDS >= 4" >&2; exit 2; }
build="${BUILD_DIR:-$root/build}"
build="$(cd "$build" 2>/dev/null && pwd)" || { echo "no build folder: ${BUILD_DIR:-$root/build}" >&2; exit 2; }
[ -x "$build/corvantermsrv" ] && [ -x "$build/bench/load_fault" ] || {
  echo "build first: cmake --build $build --target corvantermsrv load_fault" >&2
  exit 2
}
. "$root/scripts/lib-firebird.sh"

work="$(mktemp -d /tmp/corvan-loadfault-XXXXXX)"
export CORVAN_FB_PORT="${CORVAN_FB_PORT:-3061}"
export CORVAN_FB_STATE="${CORVAN_FB_STATE:-$work/fbserver}"
export CORVAN_FB_PASSWORD="${CORVAN_FB_PASSWORD:-plumbwise}"
fbserver="$root/scripts/firebird-server.sh"
port="${LOAD_PORT:-18283}"
server_started=""
frozen_pid=""
svc_pid=""
scaled=""

cleanup() {
  # Two processes: nginx, both processes and the server of this run's folder.
  [ -n "$scaled" ] && CORVAN_SCALE_DIR="$work" SCALE_PORT="$port" BUILD_DIR="$build" \
    "$root/scripts/scale-out.sh" stop >/dev/null 2>&1 || true
  if [ -n "$svc_pid" ]; then
    kill "$svc_pid" 2>/dev/null || true
    wait "$svc_pid" 2>/dev/null || true
  fi
  # Only the server this run started, in this run's state folder.
  [ -n "$frozen_pid" ] && kill -CONT "$frozen_pid" 2>/dev/null || true
  [ -n "$server_started" ] && "$fbserver" stop || true
  if [ "${KEEP:-0}" = 1 ]; then
    echo "kept: $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

if "$fbserver" status >/dev/null 2>&1; then
  echo "a server already runs with state folder $CORVAN_FB_STATE: choose another CORVAN_FB_STATE" >&2
  exit 2
fi

# Fixture size: more than the terminals can use in the time given.
documents=$((terminals * secs))
articles=$((terminals * secs * 2))

# --- databases, made with the embedded engine before the server opens them ---
"$root/scripts/make-demo-db.sh" "$work/demo" --force >/dev/null
users_db="$work/demo/USER.FDB"
company_dir="$work/demo/company"
company_db="$company_dir/archivio.fdb"

sql=""
for i in $(seq 1 "$terminals"); do
  ii="$(printf '%02d' "$i")"
  code=$((100 + i))
  sql+="INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, PROFILOSICUREZZA, PROGETTO, DESCRIZIONE, DITTA, PELK)
VALUES ($code, 'TERM$ii', 'pwd$ii', 1, 0, 'Terminale di prova $ii', 'DEMO',
'[DEMO]' || ASCII_CHAR(10) || 'Archivio=' || $(fb_sql_literal "$company_db") || ASCII_CHAR(10) ||
'MagazzinoCorrente=1' || ASCII_CHAR(10));
INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO) VALUES ($code, 'DEMO', 'Archivio', $(fb_sql_literal "$company_db"), 1);
INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO) VALUES ($code, 'DEMO', 'MagazzinoCorrente', '1', 2);
"
done
fb_query "$users_db" "$sql COMMIT;" >/dev/null

# Articles LFART01..08 with barcodes; delivery notes ID 1000+k, line LF, number
# LF-k, each holding the eight articles; location articles LU00000.. with a
# PROGMAG row of warehouse 1, period 2, and no location.
fb_query "$company_db" "
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE j INTEGER = 1;
  DECLARE k INTEGER = 0;
BEGIN
  WHILE (j <= 8) DO BEGIN
    INSERT INTO ANAMAG (CODICE, DESCRIZIONE1, CODICE2, UDM, STATUS)
    VALUES ('LFART' || LPAD(:j, 2, '0'), 'Articolo di carico ' || :j, '80000000000' || LPAD(:j, 2, '0'), 'PZ', 0);
    j = j + 1;
  END
  WHILE (k < $documents) DO BEGIN
    INSERT INTO DDTCAR (ID, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICEFORNITORE, DATAARRIVOMERCE)
    VALUES (1000 + :k, 'LF', 'DDTC', DATE '2025-04-01', 'LF-' || :k, 'F00001', DATE '2025-04-02');
    j = 1;
    WHILE (j <= 8) DO BEGIN
      INSERT INTO RIGHEDDTCAR (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, DESCRIZIONE, QUANTITAINCIFRE, PREZZOUNITARIO)
      VALUES (1000 + :k, :j, 'LFART' || LPAD(:j, 2, '0'), 'Articolo di carico ' || :j, :j, 1);
      j = j + 1;
    END
    k = k + 1;
  END
  k = 0;
  WHILE (k < $articles) DO BEGIN
    INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE, UBICAZIONE)
    VALUES (GEN_ID(IDPROGMAGCOUNTER, 1), 1, 2, 'LU' || LPAD(:k, 5, '0'), '');
    k = k + 1;
  END
END^
SET TERM ;^
COMMIT;" >/dev/null

if [ "$processes" = 2 ]; then
  # --- two processes behind nginx, on a server of this run's own -------------
  # scale-out.sh finds the databases already in $work/demo and keeps them.
  scaled=1
  CORVAN_SCALE_DIR="$work" SCALE_PORT="$port" BUILD_DIR="$build" SCALE_SETTINGS="${LOAD_SETTINGS:-}" \
    "$root/scripts/scale-out.sh" start >"$work/scale-out.txt" ||
    { cat "$work/scale-out.txt" >&2; exit 2; }
  eval "$("$fbserver" status 2>/dev/null)"
  echo "nginx on port $port, two processes on $((port + 1)) and $((port + 2)), Firebird server $CORVAN_FB_SERVER" \
    "(state $CORVAN_FB_STATE); $terminals terminals for $secs s; fixture: $documents delivery notes, $articles location articles"
  fault_stop="'$fbserver' stop"
  fault_start="'$fbserver' start >/dev/null"
  process_again="CORVAN_SCALE_DIR='$work' SCALE_PORT='$port' BUILD_DIR='$build' SCALE_SETTINGS='${LOAD_SETTINGS:-}' '$root/scripts/scale-out.sh' process 1"
  frozen_pid="$(cat "$CORVAN_FB_STATE/pid")"
  case "${LOAD_FAULT:-}" in
    kill)
      fault_stop="kill -KILL \$(cat '$work/svc1/pid') && sleep 5"
      fault_start="$process_again"
      echo "the fault: process 1 killed (SIGKILL), started again 5 s later"
      ;;
    stop)
      fault_stop="kill -STOP $frozen_pid && p=\$(cat '$work/svc1/pid') && kill -TERM \$p &&
        timeout 60 sh -c 'while kill -0 \$0 2>/dev/null; do sleep 0.1; done' \$p"
      fault_start="kill -CONT $frozen_pid && $process_again"
      echo "the fault: the server frozen, process 1 stopped (SIGTERM), the server thawed and the process started again"
      ;;
    *)
      if [ -n "${LOAD_FREEZE:-}" ]; then
        fault_stop="kill -STOP $frozen_pid && sleep $LOAD_FREEZE"
        fault_start="kill -CONT $frozen_pid"
        echo "the fault: the server (pid $frozen_pid) frozen for $LOAD_FREEZE s"
      else
        frozen_pid=""
      fi
      ;;
  esac
  rc=0
  "$build/bench/load_fault" --port "$port" --terminals "$terminals" --seconds "$secs" \
    --documents "$documents" --articles "$articles" \
    --company "$CORVAN_FB_SERVER:$company_db" --addresses own "${keys[@]}" \
    --stop "$fault_stop" --start "$fault_start" || rc=$?
  [ -n "$frozen_pid" ] && kill -CONT "$frozen_pid" 2>/dev/null || true
  # Who served what: each process's access log, by the terminal address it saw.
  for n in 1 2; do
    log="$work/svc$n/logs/accessi.log"
    served="$(grep -c ' route=' "$log" 2>/dev/null || true)"
    addrs="$(grep -o 'addr=[^ ]*' "$log" 2>/dev/null | sort -u || true)"
    echo "process $n: ${served:-0} requests from $(printf '%s' "$addrs" | grep -c 'addr=127\.0\.1\.' || true)" \
      "terminal addresses, $(printf '%s' "$addrs" | grep -vc 'addr=127\.0\.1\.' || true) other addresses"
  done
  t0=$(date +%s.%N)
  CORVAN_SCALE_DIR="$work" SCALE_PORT="$port" BUILD_DIR="$build" "$root/scripts/scale-out.sh" stop >/dev/null 2>&1 || true
  scaled=""
  echo "nginx, both processes and the server stopped in $(echo "$(date +%s.%N) - $t0" | bc) s"
  exit "$rc"
fi

# --- the private server, and the service reaching both databases through it ---
eval "$("$fbserver" start)"
server_started=1
# Beside the archive: the server that holds it and its folder there, so the
# service attaches "server:path" and never opens the file itself.
printf '[CONFIG]\r\nNome Server=%s\r\nPercorsoDatabase=%s/\r\n' "$CORVAN_FB_SERVER" "$company_dir" >"$company_dir/dati.ini"

mkdir -p "$work/service"
cp "$build/corvantermsrv" "$work/service/corvantermsrv"
printf '[CONFIG]\r\nPorta=%d\r\nNome Server=%s\r\nPercorsoDatabase=%s\r\nPasswordAmministratore=%s\r\n' \
  "$port" "$CORVAN_FB_SERVER" "$users_db" "$CORVAN_FB_PASSWORD" >"$work/service/ParametriCorvanTerm.ini"
if [ -n "${LOAD_SETTINGS:-}" ]; then
  tr ';' '\n' <<<"$LOAD_SETTINGS" | sed 's/$/\r/' >>"$work/service/ParametriCorvanTerm.ini"
fi
"$root/scripts/run-on-pty.py" "$work/service/corvantermsrv" >"$work/console.txt" &
svc_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null -H 'Accept: */*' "http://127.0.0.1:$port/connessione/TestConnessioneCorvanLink" && break
  sleep 0.1
done

echo "service on port $port, Firebird server $CORVAN_FB_SERVER (state $CORVAN_FB_STATE);" \
  "$terminals terminals for $secs s; fixture: $documents delivery notes, $articles location articles"
fault_stop="'$fbserver' stop"
fault_start="'$fbserver' start >/dev/null"
if [ -n "${LOAD_FREEZE:-}" ]; then
  frozen_pid="$(cat "$CORVAN_FB_STATE/pid")"
  fault_stop="kill -STOP $frozen_pid && sleep $LOAD_FREEZE"
  fault_start="kill -CONT $frozen_pid"
  echo "the fault: the server (pid $frozen_pid) frozen for $LOAD_FREEZE s"
fi
rc=0
"$build/bench/load_fault" --port "$port" --terminals "$terminals" --seconds "$secs" \
  --documents "$documents" --articles "$articles" \
  --company "$CORVAN_FB_SERVER:$company_db" "${keys[@]}" \
  --stop "$fault_stop" --start "$fault_start" || rc=$?

t0=$(date +%s.%N)
kill "$svc_pid" 2>/dev/null || true
wait "$svc_pid" 2>/dev/null || true
svc_pid=""
echo "service stopped (ESC) in $(echo "$(date +%s.%N) - $t0" | bc) s"
exit "$rc"
