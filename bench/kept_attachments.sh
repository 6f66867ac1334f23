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
. "$root/scripts/lib-firebird.sh"

work="$(mktemp -d /tmp/corvan-kept-XXXXXX)"
export CORVAN_FB_PORT="${CORVAN_FB_PORT:-3071}"
export CORVAN_FB_STATE="${CORVAN_FB_STATE:-$work/fbserver}"
export CORVAN_FB_PASSWORD="${CORVAN_FB_PASSWORD:-plumbwise}"
fbserver="$root/scripts/firebird-server.sh"
port_on="${KEPT_PORT:-18291}"
port_off=$((port_on + 1))
server_started=""
pids=()

cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  # Only the server this run started, in this run's state folder.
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

max_clients=0
for n in $clients_list; do [ "$n" -gt "$max_clients" ] && max_clients=$n; done

# --- databases, made with the embedded engine before the server opens them ---
"$root/scripts/make-demo-db.sh" "$work/demo" --force >/dev/null
users_db="$work/demo/USER.FDB"
company_dir="$work/demo/company"
company_db="$company_dir/archivio.fdb"

# Inventory confirmation: every run counts articles of its own, K<tag>_<c>
# (tag: side, clients, round), with one purchase each, so that no run finds
# the movements and counts of an earlier one.
tags=""
for r in $(seq "$rounds"); do
  for n in $clients_list; do
    for side in N F H; do tags+=" $side${n}r$r:$n"; done
  done
done
[ "${EXCHANGES:-0}" = 1 ] && tags+=" Xw:1 Xc:1"  # the warm-up and counted runs of the exchanges
sql="SET TERM ^;
EXECUTE BLOCK AS
DECLARE c INTEGER;
BEGIN
"
for t in $tags; do
  tag="${t%%:*}"
  n="${t##*:}"
  sql+="  c = 0;
  WHILE (c < $n) DO BEGIN
    INSERT INTO ANAMAG (CODICE, DESCRIZIONE1) VALUES ('K$tag' || '_' || :c, 'Articolo di prova');
    INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO)
    VALUES (GEN_ID(IDMOVMAGCOUNTER,1), 1, 'ACQ', DATE '2025-02-01', 'K$tag' || '_' || :c, 1, 2);
    c = c + 1;
  END
"
done
sql+="END^
SET TERM ;^
COMMIT;"
fb_query "$company_db" "$sql" >/dev/null

# The inventory confirmation of an article with a long history: BIG10K has
# 10,000 movements in 2025 (purchases, sales, other loads), a few on each day.
fb_query "$company_db" "SET TERM ^;
EXECUTE BLOCK AS
DECLARE i INTEGER = 0;
BEGIN
  INSERT INTO ANAMAG (CODICE, DESCRIZIONE1, UDM, STATUS) VALUES ('BIG10K', 'Articolo di prova', 'PZ', 0);
  WHILE (i < 10000) DO BEGIN
    INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO, RIFDATADOC, RIFNRIGADOC)
    VALUES (GEN_ID(IDMOVMAGCOUNTER,1), 1, DECODE(MOD(:i, 3), 0, 'ACQ', 1, 'VEN', 'RETTINC'),
            DATEADD(MOD(:i * 7919, 364) DAY TO DATE '2025-01-01'), 'BIG10K', 5, 2 + MOD(:i, 7) * 0.35,
            DATEADD(MOD(:i, 364) DAY TO DATE '2025-01-01'), MOD(:i, 20));
    i = i + 1;
  END
END^
SET TERM ;^
COMMIT;" >/dev/null

# Fast delivery note: for each client c, articles BA<c>_0..9 with stock in
# warehouse 1; order BN10_<c> (id 2000+c) of them, line ORC, type OC,
# committed, 100,000 ordered per row with 1 delivered; today's open note
# 3000+c of line DT holding the order's reference row and one row of 1 unit
# per commitment row. Each scan adds one unit to an existing row.
fb_query "$company_db" "SET TERM ^;
EXECUTE BLOCK AS
DECLARE c INTEGER = 0; DECLARE k INTEGER;
DECLARE art VARCHAR(30); DECLARE idmov INTEGER;
BEGIN
  WHILE (c < $max_clients) DO BEGIN
    INSERT INTO ORDC (ID, SERDOC, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICECLIENTE, SCARICATO)
    VALUES (2000 + :c, 'BN10_' || :c, 'ORC', 'OC', DATE '2026-01-15', 'B' || (2000 + :c), 'C00001', 1);
    INSERT INTO DDT (ID, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICECLIENTE,
                     FATTURATO, STAMPATO, SCARICATO, STATOCONTOTERZI, TOTALEIMPONIBILE)
    VALUES (3000 + :c, 'DT', 'DDT', CURRENT_DATE, 'B' || (3000 + :c), 'C00001', 0, 0, 0, 0, 15);
    INSERT INTO RIGHEDDT (CODICEDOCUMENTO, NRIGA, DESCRIZIONE)
    VALUES (3000 + :c, 1, 'Rif.to a Ordine Numero B' || (2000 + :c) || ' del 15/01/2026');
    k = 0;
    WHILE (k < 10) DO BEGIN
      art = 'BA' || c || '_' || k;
      INSERT INTO ANAMAG (CODICE, DESCRIZIONE1, UDM, STATUS) VALUES (:art, 'Articolo di prova', 'PZ', 0);
      INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO)
      VALUES (GEN_ID(IDMOVMAGCOUNTER,1), 1, 'ACQ', DATE '2025-02-01', :art, 1000000, 1);
      INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE, QUANTITAPRESENTE, QACQUISTATA, UBICAZIONE)
      VALUES (GEN_ID(IDPROGMAGCOUNTER,1), 1, 2, :art, 1000000, 1000000, '');
      idmov = GEN_ID(IDMOVORDCOUNTER,1);
      INSERT INTO RIGHEORDC (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, DESCRIZIONE, UDM, QUANTITAINCIFRE,
                             PREZZOUNITARIO, CODIVA)
      VALUES (2000 + :c, :k + 1, :art, 'Articolo di prova', 'PZ', 100000, 1.5, 22);
      INSERT INTO MOVORD (ID, MAGAZZINO, CAUSALE, DATA, RIFIDDOC, RIFNRIGADOC, RIFDATADOC, RIFNUMDOC,
                          CODICECLIENTE, CODICEARTICOLO, QUANTITAORDINATA, QUANTITAEVASA, QUANTITAANNULLATA,
                          NOECOMMERCE)
      VALUES (:idmov, 1, 'OC', DATE '2026-01-15', 2000 + :c, :k + 1, DATE '2026-01-15',
              'B' || (2000 + :c), 'C00001', :art, 100000, 1, 0, 0);
      INSERT INTO RIGHEDDT (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, DESCRIZIONE, UDM, QUANTITAINCIFRE,
                            PREZZOUNITARIO, IMPORTO, CODIVA, RIFMOVORD)
      VALUES (3000 + :c, :k + 2, :art, 'Articolo di prova', 'PZ', 1, 1.5, 1.5, 22, :idmov);
      k = k + 1;
    END
    c = c + 1;
  END
END^
SET TERM ;^
COMMIT;" >/dev/null

# --- the private server, and both services reaching the databases through it ---
eval "$("$fbserver" start)"
server_started=1
fb_pid="$(cat "$CORVAN_FB_STATE/pid")"
# Beside the archive: the server that holds it, so the services attach
# "server:path" and never open the file themselves.
printf '[CONFIG]\r\nNome Server=%s\r\nPercorsoDatabase=%s/\r\n' "$CORVAN_FB_SERVER" "$company_dir" >"$company_dir/dati.ini"

start_service() {  # folder port extra-setting
  mkdir -p "$1"
  cp "$build/corvantermsrv" "$1/corvantermsrv"
  # No administration listener: its fixed port is not this benchmark's.
  printf '[CONFIG]\r\nPorta=%d\r\nPortaAmministrazione=0\r\nNome Server=%s\r\nPercorsoDatabase=%s\r\nPasswordAmministratore=%s\r\n%s' \
    "$2" "$CORVAN_FB_SERVER" "$users_db" "$CORVAN_FB_PASSWORD" "$3" >"$1/ParametriCorvanTerm.ini"
  "$root/scripts/run-on-pty.py" "$1/corvantermsrv" >"$1/console.txt" &
  pids+=("$!")
  local i
  for i in $(seq 100); do
    curl -s -o /dev/null -H 'Accept: */*' "http://127.0.0.1:$2/connessione/TestConnessioneCorvanLink" && return 0
    sleep 0.1
  done
  echo "the service in $1 does not answer" >&2
  exit 2
}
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
awk -v routes="$routes" -v clients="$clients_list" '
  function median(list,   a, c, x, y, t) {
    c = split(list, a, " ")
    if (c == 0) return -1
    for (x = 1; x <= c; x++) for (y = x + 1; y <= c; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
    return c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
  }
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
