#!/usr/bin/env bash
# A private Firebird server for the tests that need a real server (attachments
# through "host:path" and through a database alias), listening on the loopback
# address only.
#
#   firebird-server.sh start    installs firebird3.0-server when missing, starts
#                               the server and prints the variables the tests
#                               read, as export lines:
#                                 eval "$(scripts/firebird-server.sh start)"
#   firebird-server.sh stop     stops the server started here
#   firebird-server.sh status   says whether it runs; prints the export lines
#   firebird-server.sh install  only installs the package (left stopped)
#
# The server never uses the system's configuration: it runs the installed
# "firebird" binary in Super mode with a root folder of its own in the state
# folder (CORVAN_FB_STATE, default /tmp/corvan-fbserver): a firebird.conf bound
# to 127.0.0.1 on port CORVAN_FB_PORT (default 3051, so a default install on
# 3050 is left alone), a databases.conf with the alias CORVAN_FB_ALIAS (default
# "corvantest") pointing at a database in the state folder, and a security
# database of its own whose SYSDBA password is CORVAN_FB_PASSWORD (default the
# service's default administrator password). The server holds the files it
# opens exclusively: tests reach them only through the server.
#
# Variables printed by start and status:
#   CORVAN_FB_SERVER      server name as Firebird takes it: localhost/<port>
#   CORVAN_FB_ALIAS       the alias; CORVAN_FB_ALIAS_FILE the file behind it
#   CORVAN_FB_PASSWORD    SYSDBA password of this server
#   CORVAN_FB_WIN_DIR     D:\Dati: the alias's database is also known to the
#                         server as D:\Dati\<alias>.fdb, a Windows server's path
set -euo pipefail

state="${CORVAN_FB_STATE:-/tmp/corvan-fbserver}"
port="${CORVAN_FB_PORT:-3051}"
alias_name="${CORVAN_FB_ALIAS:-corvantest}"
password="${CORVAN_FB_PASSWORD:-plumbwise}"
root="$state/root"
alias_file="$state/data/$alias_name.fdb"
win_dir='D:\Dati'
win_path="$win_dir\\$alias_name.fdb"

die() {
  echo "firebird-server.sh: $*" >&2
  exit 1
}

installed_dir() {
  local d
  for d in /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/lib/aarch64-linux-gnu/firebird/3.0 /usr/lib/firebird/3.0; do
    if [ -f "$d/plugins/libEngine12.so" ]; then
      echo "$d"
      return 0
    fi
  done
  return 1
}

isql_bin() {
  command -v isql-fb || command -v isql || die "isql-fb not found (firebird3.0-utils)"
}

# Installs firebird3.0-server without questions and without leaving the
# system's own server running: a policy-rc.d that refuses service starts is in
# force during the installation (unless the machine already has one), and a
# system server that runs anyway afterwards is stopped.
install_server() {
  if [ -x /usr/sbin/firebird ] && [ -f /usr/share/firebird/3.0/security.sql ] && installed_dir >/dev/null; then
    return 0
  fi
  local sudo="" own_policy=0
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  printf '%s\n' "firebird3.0-server shared/firebird/enabled boolean false" \
    "firebird3.0-server shared/firebird/sysdba_password/first_install password $password" \
    "firebird3.0-server shared/firebird/sysdba_password/new_password password $password" |
    $sudo debconf-set-selections 2>/dev/null || true
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
    $sudo chmod 755 /usr/sbin/policy-rc.d
    own_policy=1
  fi
  local rc=0
  { $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends firebird3.0-server; } >&2 || rc=$?
  if [ "$own_policy" = 1 ]; then
    $sudo rm -f /usr/sbin/policy-rc.d
  fi
  [ "$rc" = 0 ] || die "installing firebird3.0-server failed"
  if [ -x /etc/init.d/firebird3.0 ] && $sudo /etc/init.d/firebird3.0 status >/dev/null 2>&1; then
    $sudo /etc/init.d/firebird3.0 stop >&2 || true
  fi
}

# The private root: links to the installed engine's files, a real copy of the
# character sets (they do not load through a link), and our own configuration.
build_root() {
  local install item name
  install="$(installed_dir)" || die "no Firebird engine installed"
  rm -rf "$root"
  mkdir -p "$root" "$state/lock" "$state/data"
  for item in "$install"/*; do
    name="$(basename "$item")"
    case "$name" in
      firebird.conf | databases.conf | intl) ;;
      *) ln -s "$item" "$root/$name" ;;
    esac
  done
  cp -rL "$install/intl" "$root/intl"
  cat >"$root/firebird.conf" <<EOF
# Private test server (scripts/firebird-server.sh): loopback only, own port,
# own security database.
ServerMode = Super
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $state/security3.fdb
UdfAccess = None
EOF
  # The same database under the name a Windows server would give it, so that
  # the management system's "\\\\SERVER\\D:\\folder\\file" form can be tried here.
  cat >"$root/databases.conf" <<EOF
security.db = $state/security3.fdb
$alias_name = $alias_file
$win_path = $alias_file
EOF
}

# A new security database with the tables Firebird's user manager needs and
# SYSDBA's password set, made with the embedded engine before the server runs.
build_security_db() {
  local isql sql_password
  isql="$(isql_bin)"
  rm -f "$state/security3.fdb"
  echo "create database '$state/security3.fdb';" | "$isql" -q >&2
  "$isql" -q -user SYSDBA -i /usr/share/firebird/3.0/security.sql "$state/security3.fdb" >&2
  sql_password="${password//\'/\'\'}"
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$sql_password" |
    "$isql" -q -user SYSDBA "$state/security3.fdb" >&2
}

. "$(dirname "$0")/lib-daemon.sh"

print_env() {
  printf 'export CORVAN_FB_SERVER=%q CORVAN_FB_ALIAS=%q CORVAN_FB_ALIAS_FILE=%q CORVAN_FB_PASSWORD=%q CORVAN_FB_WIN_DIR=%q\n' \
    "localhost/$port" "$alias_name" "$alias_file" "$password" "$win_dir"
}

start() {
  if running_pid >/dev/null; then
    print_env
    return 0
  fi
  if port_open; then
    die "port $port is already taken by another program"
  fi
  install_server
  mkdir -p "$state"
  build_root
  export FIREBIRD="$root" FIREBIRD_LOCK="$state/lock"
  build_security_db
  setsid /usr/sbin/firebird </dev/null >"$state/server.log" 2>&1 &
  echo $! >"$state/pid"
  echo "$port" >"$state/port"
  local i
  for i in $(seq 1 100); do
    port_open && break
    running_pid >/dev/null || die "the server ended at start (see $state/server.log)"
    sleep 0.1
  done
  port_open || die "the server does not listen on port $port"
  # The database behind the alias, made through the server itself.
  rm -f "$alias_file"
  printf "create database 'localhost/%s:%s' user 'SYSDBA' password '%s' page_size 4096;\n" \
    "$port" "$alias_name" "${password//\'/\'\'}" | "$(isql_bin)" -q >&2
  print_env
}

stop() {
  stop_server
  rm -f "$state/port"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status)
    if pid="$(running_pid)"; then
      echo "running, pid $pid, port $(cat "$state/port")" >&2
      print_env
    else
      echo "not running" >&2
      exit 3
    fi
    ;;
  install) install_server ;;
  *) die "usage: firebird-server.sh start|stop|status|install" ;;
esac
