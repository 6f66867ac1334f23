# shellcheck shell=bash
# Shell helpers for working on Firebird databases with the embedded engine.
# Source it from bash: . "$(dirname "$0")/lib-firebird.sh"
#
# A local path such as /srv/x/archivio.fdb (no "host:" prefix) is opened by
# the embedded engine inside the calling process: no server needs to run.
# The engine keeps its lock files in FIREBIRD_LOCK (default /tmp/firebird).
# With the stock configuration (ServerMode Super) a process that has a
# database attached holds it exclusively until it detaches; other processes
# then get 'Database already opened with engine instance, incompatible with
# current'. fb_private_root prepares a configuration in which several
# processes may attach the same file at once.

# Name of the isql program: Debian installs it as isql-fb.
fb_isql_bin() {
  local candidate
  for candidate in isql-fb isql /usr/lib/x86_64-linux-gnu/firebird/3.0/bin/isql /opt/firebird/bin/isql; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  echo "isql-fb not found (Debian package firebird3.0-utils)" >&2
  return 1
}

# Password of SYSDBA for creating and attaching databases. The embedded engine
# does not check it, a server does.
fb_password() {
  printf '%s' "${ISC_PASSWORD:-plumbwise}"
}

# fb_run_script FILE: runs an isql script that opens its own database (CREATE
# DATABASE or CONNECT), stopping at the first failing statement. The script's
# text is read as UTF-8. Output of queries goes to stdout, errors to stderr.
fb_run_script() {
  local isql
  isql="$(fb_isql_bin)" || return 1
  "$isql" -q -b -ch UTF8 -i "$1"
}

# fb_query DATABASE SQL: runs SQL statements on an existing database and
# prints their output.
fb_query() {
  local isql
  isql="$(fb_isql_bin)" || return 1
  printf '%s\n' "$2" | "$isql" -q -b -ch UTF8 -u SYSDBA -p "$(fb_password)" "$1"
}

# fb_sql_literal TEXT: TEXT as an SQL string literal (single quotes doubled).
fb_sql_literal() {
  local text="$1"
  printf "'%s'" "${text//\'/\'\'}"
}

# fb_private_root DIR [SERVERMODE]: builds a Firebird root folder in DIR that
# reuses the installed engine, message file, character sets and plugins but
# has its own firebird.conf (ServerMode SuperClassic unless given), and
# prints the two variables to export:
#   eval "$(fb_private_root "$PWD/.fbroot")"
# Every process that attaches the same database file must use the same
# FIREBIRD_LOCK folder and the same server mode, or the engine refuses (or,
# with different lock folders, endangers) the database.
fb_private_root() {
  local root="$1" mode="${2:-SuperClassic}" installed item
  installed=""
  for item in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/firebird/3.0 /opt/firebird; do
    if [ -f "$item/firebird.msg" ]; then
      installed="$item"
      break
    fi
  done
  if [ -z "$installed" ]; then
    echo "no Firebird installation found (Debian package firebird3.0-server-core)" >&2
    return 1
  fi
  mkdir -p "$root/lock" || return 1
  for item in firebird.msg plugins UDF plugins.conf lib; do
    if [ -e "$installed/$item" ]; then
      ln -sfn "$installed/$item" "$root/$item" || return 1
    fi
  done
  # The character sets module must be a real file below the root: reached
  # through a link, the engine loads it but then reports every character set
  # other than the built-in ones as not installed.
  if [ -L "$root/intl" ]; then
    rm -f "$root/intl"
  fi
  mkdir -p "$root/intl" || return 1
  cp -p "$installed/intl/libfbintl.so" "$root/intl/libfbintl.so" || return 1
  ln -sfn "$installed/intl/fbintl.conf" "$root/intl/fbintl.conf" || return 1
  # Unlinked first: a link to the installed firebird.conf must not be written through.
  rm -f "$root/firebird.conf"
  {
    echo "# Private configuration for the embedded engine: see scripts/lib-firebird.sh"
    echo "ServerMode = $mode"
    echo "UdfAccess = None"
  } >"$root/firebird.conf" || return 1
  printf 'export FIREBIRD=%q FIREBIRD_LOCK=%q\n' "$root" "$root/lock"
}
