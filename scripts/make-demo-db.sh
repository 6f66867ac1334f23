#!/usr/bin/env bash
# Creates the user directory and a company database from schema/, filled
# with the demo data set unless --no-demo is given.
#
# Usage: scripts/make-demo-db.sh TARGET_DIR [--no-demo] [--force]
#
# Makes, below TARGET_DIR:
#   USER.FDB                   user directory (UTENTI, TABPELK, VELTOLOGFUNZ)
#   company/archivio.fdb       company database of the demo company DEMO
#   bin/Report/                label templates ("Directory bin" of the users)
# The service's settings are not made here: they go beside its executable
# (scripts/run.sh writes build/ParametriCorvanTerm.ini pointing at USER.FDB).
# Existing databases are left alone and the script fails, unless --force is
# given: then they are deleted and made again, so the result is always the
# same. The databases are created with the embedded engine: no server needs
# to run. The SYSDBA password is ISC_PASSWORD (default plumbwise).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
# shellcheck source-path=SCRIPTDIR source=lib-firebird.sh
. "$here/lib-firebird.sh"

usage() {
  echo "usage: $0 TARGET_DIR [--no-demo] [--force]" >&2
  exit 2
}

target=""
demo=1
force=0
for arg in "$@"; do
  case "$arg" in
    --no-demo) demo=0 ;;
    --force) force=1 ;;
    -h|--help) usage ;;
    -*) echo "unknown option: $arg" >&2; usage ;;
    *)
      [ -z "$target" ] || usage
      target="$arg"
      ;;
  esac
done
[ -n "$target" ] || usage

mkdir -p "$target/company" "$target/bin/Report"
target="$(cd "$target" && pwd)"
case "$target" in
  *"'"*|*"|"*|*$'\n'*)
    echo "TARGET_DIR must not contain quotes, '|' or line breaks: $target" >&2
    exit 2
    ;;
esac

user_db="$target/USER.FDB"
company_db="$target/company/archivio.fdb"
bin_dir="$target/bin"
password="$(fb_password)"

for db in "$user_db" "$company_db"; do
  if [ -e "$db" ]; then
    if [ "$force" = 1 ]; then
      rm -f "$db"
    else
      echo "$db already exists: use --force to make it again" >&2
      exit 1
    fi
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# sed replacement text for a path: escape the characters sed treats specially.
sed_text() {
  printf '%s' "$1" | sed -e 's/[\\&|]/\\&/g'
}

# build_script DB SCHEMA DEMO OUT: one isql script that creates DB, applies
# SCHEMA and, when demo data is asked for, DEMO with its placeholders filled.
build_script() {
  local db="$1" schema="$2" demo_file="$3" out="$4"
  {
    echo "SET NAMES UTF8;"
    echo "CREATE DATABASE $(fb_sql_literal "$db")"
    echo "  USER 'SYSDBA' PASSWORD $(fb_sql_literal "$password")"
    echo "  PAGE_SIZE 4096"
    echo "  DEFAULT CHARACTER SET WIN1252;"
    cat "$schema"
    if [ "$demo" = 1 ]; then
      # The demo set of a database, then its parts by area (demo-company-*.sql),
      # in name order.
      local f
      for f in "$demo_file" "${demo_file%.sql}"-*.sql; do
        [ -e "$f" ] || continue
        sed -e "s|@COMPANY_DB@|$(sed_text "$company_db")|g" \
            -e "s|@BIN_DIR@|$(sed_text "$bin_dir")|g" \
            "$f"
      done
    fi
    echo "COMMIT;"
  } >"$out"
}

build_script "$user_db" "$root/schema/user-directory.sql" "$root/schema/demo-user-directory.sql" "$work/user.sql"
build_script "$company_db" "$root/schema/company.sql" "$root/schema/demo-company.sql" "$work/company.sql"

if ! fb_run_script "$work/user.sql" >"$work/user.out" 2>&1; then
  cat "$work/user.out" >&2
  rm -f "$user_db"
  echo "failed to make $user_db" >&2
  exit 1
fi
if ! fb_run_script "$work/company.sql" >"$work/company.out" 2>&1; then
  cat "$work/company.out" >&2
  rm -f "$company_db"
  echo "failed to make $company_db" >&2
  exit 1
fi

# A Firebird server running as its own user may open the files too.
for db in "$user_db" "$company_db"; do
  chmod 0660 "$db"
  if getent group firebird >/dev/null 2>&1; then
    chgrp firebird "$db"
  fi
done

if [ "$demo" = 1 ]; then
  # Label templates of the label models 0 and 1, short and long codes.
  for name in StEticArt13 StEticArt20 StEtic2Art13 StEtic2Art20; do
    {
      printf 'N\r\n'
      printf 'A20,10,0,3,1,1,N,"<CODICE> <EST>"\r\n'
      printf 'A20,40,0,2,1,1,N,"<DESCRIZIONE1A>"\r\n'
      printf 'A20,60,0,2,1,1,N,"<DESCRIZIONE1B>"\r\n'
      printf 'A20,85,0,1,1,1,N,"Conf. <QFC> - <DATAST>"\r\n'
      printf 'B20,110,0,E30,2,4,60,B,"<CODICE2>"\r\n'
      printf 'P1\r\n'
    } >"$bin_dir/Report/$name.txt"
  done
  # Models 2 and 3: one template for every code, and small labels; they print
  # the additional description too (in the printers' code page).
  for name in StEtic3Art StEticArtSmall13 StEticArtSmall20; do
    {
      printf 'N\r\n'
      printf 'A10,10,0,2,1,1,N,"<CODICE> <EST>"\r\n'
      printf 'A10,35,0,1,1,1,N,"<DESCRIZIONE1A>"\r\n'
      printf 'A10,55,0,1,1,1,N,"<DESCRIZIONE2A>"\r\n'
      printf 'A10,75,0,1,1,1,N,"<DATAST>"\r\n'
      printf 'P1\r\n'
    } >"$bin_dir/Report/$name.txt"
  done
fi

count_rows() {
  fb_query "$1" "SET HEADING OFF; SELECT COUNT(*) FROM $2;" | tr -d ' \n'
}

echo "made $user_db: $(count_rows "$user_db" UTENTI) users"
echo "made $company_db: $(count_rows "$company_db" ANAMAG) articles, $(count_rows "$company_db" MOVMAG) stock movements, $(count_rows "$company_db" ORDC) customer orders"
if [ "$demo" = 1 ]; then
  echo "made $bin_dir/Report: label templates"
fi
