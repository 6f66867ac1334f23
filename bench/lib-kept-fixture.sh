# The set-up shared by bench/kept_attachments.sh and bench/idempotency_keys.sh,
# sourced by them: a run folder, a private Firebird server on the loopback
# address (stopped, and the folder removed, at exit), the demo databases with
# the inventory and fast delivery note fixture, and start_service, which runs
# a service on them.
#
# The caller sets before sourcing: root, build, rounds, clients_list; bench_name
# (the run folder's name); sides, the letters of its sides (each run counts
# articles of its own, K<side><clients>r<round>_<c>); extra_tags, more such
# tags as " tag:clients" (may be empty). It gets: work, fbserver, users_db,
# company_dir, company_db, fb_pid, pids (the services started), start_service,
# and kept_median, an awk function median(list) of a space-separated list.
. "$root/scripts/lib-firebird.sh"

work="$(mktemp -d "/tmp/corvan-$bench_name-XXXXXX")"
export CORVAN_FB_PORT="${CORVAN_FB_PORT:-3071}"
export CORVAN_FB_STATE="${CORVAN_FB_STATE:-$work/fbserver}"
export CORVAN_FB_PASSWORD="${CORVAN_FB_PASSWORD:-plumbwise}"
fbserver="$root/scripts/firebird-server.sh"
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
    for side in $sides; do tags+=" $side${n}r$r:$n"; done
  done
done
tags+="${extra_tags:-}"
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

# The median of a space-separated list of numbers; -1 for an empty one.
kept_median='
  function median(list,   a, c, x, y, t) {
    c = split(list, a, " ")
    if (c == 0) return -1
    for (x = 1; x <= c; x++) for (y = x + 1; y <= c; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
    return c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
  }'
