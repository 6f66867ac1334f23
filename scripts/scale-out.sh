#!/usr/bin/env bash
# Two service processes behind nginx on one Firebird server: the scale-out
# recipe of the README, runnable on one machine without root.
#
#   scale-out.sh start    makes the demo databases (once), starts a private
#                         Firebird server, two service processes and nginx
#   scale-out.sh stop     stops nginx, the two processes and the server
#   scale-out.sh status   says what runs
#   scale-out.sh check    logs in through nginx from two terminal addresses and
#                         shows which process served each, and the address it
#                         saw (X-Forwarded-For from nginx)
#   scale-out.sh process N
#                         starts process N (1 or 2) again when it does not run
#                         (after it was stopped or killed), the others as they are
#
# Everything lives in the run folder CORVAN_SCALE_DIR (default
# /tmp/corvan-scaleout):
#   demo/                 user directory and company database (made with
#                         scripts/make-demo-db.sh unless demo/USER.FDB exists,
#                         so a caller may put its own databases there first)
#   demo/company/dati.ini the company database reached through the server
#   fbserver/             the private Firebird server's state (pid, root, log)
#   svc1/, svc2/          one folder per process: its copy of the executable,
#                         its "ParametriCorvanTerm.ini", logs/, pid, console.log
#   nginx/                nginx's prefix: conf/nginx.conf, logs/, temp/, pid
#
#   BUILD_DIR          build folder holding corvantermsrv (default build/)
#   CORVAN_FB_PORT     port of the private Firebird server (default 3071)
#   CORVAN_FB_STATE    its state folder (default <run folder>/fbserver)
#   CORVAN_FB_PASSWORD its SYSDBA password (default plumbwise)
#   SCALE_PORT         nginx's port, where terminals connect (default 18300);
#                      the processes listen on 127.0.0.1 at SCALE_PORT+1 and
#                      SCALE_PORT+2, their administration listeners at
#                      SCALE_PORT+11 and SCALE_PORT+12
#   SCALE_LISTEN       nginx's listening address (default 127.0.0.1)
#   SCALE_SETTINGS     more [CONFIG] lines for both processes, separated by
#                      ";" (for instance "RiusoConnessioni=0;AttesaBlocchi=5")
#
# The Firebird server is always one of this script's own (scripts/
# firebird-server.sh with the state folder above): a server running elsewhere,
# such as the one of the test command, is never used nor stopped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
run="${CORVAN_SCALE_DIR:-/tmp/corvan-scaleout}"
build="${BUILD_DIR:-$root/build}"
export CORVAN_FB_PORT="${CORVAN_FB_PORT:-3071}"
export CORVAN_FB_STATE="${CORVAN_FB_STATE:-$run/fbserver}"
export CORVAN_FB_PASSWORD="${CORVAN_FB_PASSWORD:-plumbwise}"
front="${SCALE_PORT:-18300}"
listen="${SCALE_LISTEN:-127.0.0.1}"
fbserver="$root/scripts/firebird-server.sh"
nginx_bin="${NGINX:-/usr/sbin/nginx}"

die() {
  echo "scale-out.sh: $*" >&2
  exit 1
}

case "$front" in '' | *[!0-9]*) die "SCALE_PORT must be a number" ;; esac
[ "$front" -ge 1024 ] && [ "$front" -le 65500 ] || die "SCALE_PORT must be within 1024..65500"

svc_port() { echo $((front + $1)); }
admin_port() { echo $((front + 10 + $1)); }

# pid_of FILE: the pid in FILE when that process still runs.
pid_of() {
  local pid
  [ -f "$1" ] || return 1
  pid="$(cat "$1")"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# wait_port PORT PIDFILE: until PORT answers, or the process ends (false).
wait_port() {
  local i
  for i in $(seq 1 150); do
    port_open "$1" && return 0
    pid_of "$2" >/dev/null || return 1
    sleep 0.1
  done
  return 1
}

make_databases() {
  [ -f "$run/demo/USER.FDB" ] && return 0
  "$root/scripts/make-demo-db.sh" "$run/demo" --force >/dev/null
}

# The settings of process N. Both name the same user directory through the
# same server; each has its own port and administration port; both trust
# nginx (on this machine: 127.0.0.1) to say who the terminal is, and both know
# that turns are shared (no turn of one process alone).
write_settings() {
  local n="$1" dir="$run/svc$1"
  mkdir -p "$dir"
  cp "$build/corvantermsrv" "$dir/corvantermsrv"
  printf '%s\r\n' \
    "[CONFIG]" \
    "Porta=$(svc_port "$n")" \
    "Indirizzo=127.0.0.1" \
    "PortaAmministrazione=$(admin_port "$n")" \
    "Nome Server=$CORVAN_FB_SERVER" \
    "PercorsoDatabase=$run/demo/USER.FDB" \
    "PasswordAmministratore=$CORVAN_FB_PASSWORD" \
    "ProxyFidati=127.0.0.1" \
    "TurniCondivisi=1" >"$dir/ParametriCorvanTerm.ini"
  # Further [CONFIG] lines for both processes, separated by ";".
  if [ -n "${SCALE_SETTINGS:-}" ]; then
    tr ';' '\n' <<<"$SCALE_SETTINGS" | sed 's/$/\r/' >>"$dir/ParametriCorvanTerm.ini"
  fi
  chmod 600 "$dir/ParametriCorvanTerm.ini"
}

start_service() {
  local n="$1" dir="$run/svc$1"
  if pid_of "$dir/pid" >/dev/null; then
    return 0
  fi
  port_open "$(svc_port "$n")" && die "port $(svc_port "$n") is already taken by another program"
  write_settings "$n"
  # --servizio: no console; SIGTERM stops it the bounded way.
  setsid "$dir/corvantermsrv" --servizio </dev/null >"$dir/console.log" 2>&1 &
  echo $! >"$dir/pid"
  wait_port "$(svc_port "$n")" "$dir/pid" || die "process $n did not start (see $dir/console.log, $dir/logs/)"
}

write_nginx_conf() {
  local prefix="$run/nginx"
  mkdir -p "$prefix/conf" "$prefix/logs" "$prefix/temp"
  cat >"$prefix/conf/nginx.conf" <<EOF
# Two CorvanTermSrv processes behind one address (scripts/scale-out.sh).
worker_processes 1;
daemon on;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;

events {
  worker_connections 4096;
}

http {
  access_log $prefix/logs/access.log;
  client_body_temp_path $prefix/temp/body;
  proxy_temp_path $prefix/temp/proxy;
  fastcgi_temp_path $prefix/temp/fastcgi;
  uwsgi_temp_path $prefix/temp/uwsgi;
  scgi_temp_path $prefix/temp/scgi;

  upstream corvantermsrv {
    # A terminal's login is remembered by the process that served it: the
    # same terminal address always goes to the same process. "consistent"
    # moves only the terminals of a process that is added or removed.
    hash \$remote_addr consistent;
    server 127.0.0.1:$(svc_port 1) max_fails=1 fail_timeout=10s;
    server 127.0.0.1:$(svc_port 2) max_fails=1 fail_timeout=10s;
    keepalive 32;
  }

  server {
    listen $listen:$front;
    # The service takes bodies up to 5 MiB itself.
    client_max_body_size 5m;

    location / {
      proxy_pass http://corvantermsrv;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
      # The terminal's own address, replacing whatever the terminal sent.
      proxy_set_header X-Forwarded-For \$remote_addr;
      # A request may wait for the operator's answer (AttesaOperatore, 120 s).
      proxy_read_timeout 150s;
      proxy_send_timeout 30s;
      proxy_connect_timeout 5s;
      # Never sent twice: a POST that reached a process is not retried on
      # the other (nginx's default for non-idempotent requests, kept).
      proxy_next_upstream error timeout;
    }
  }
}
EOF
}

start_nginx() {
  local prefix="$run/nginx"
  if pid_of "$prefix/nginx.pid" >/dev/null; then
    return 0
  fi
  [ -x "$nginx_bin" ] || die "nginx not found ($nginx_bin): apt-get install nginx-light"
  port_open "$front" && die "port $front is already taken by another program"
  write_nginx_conf
  "$nginx_bin" -p "$prefix" -c "$prefix/conf/nginx.conf" -e "$prefix/logs/error.log" ||
    die "nginx did not start (see $prefix/logs/error.log)"
  wait_port "$front" "$prefix/nginx.pid" || die "nginx does not listen on port $front"
}

# stop_pid FILE SECONDS: SIGTERM, up to SECONDS to end, then SIGKILL.
stop_pid() {
  local pid i
  if pid="$(pid_of "$1")"; then
    kill -TERM "$pid"
    for i in $(seq 1 $(($2 * 10))); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  fi
  rm -f "$1"
}

start() {
  [ -x "$build/corvantermsrv" ] || die "build first: cmake --build $build --target corvantermsrv"
  mkdir -p "$run"
  make_databases
  local server_env
  server_env="$("$fbserver" start)" || die "the Firebird server did not start"
  eval "$server_env"
  # The company database through the same server: the "dati.ini" beside it.
  printf '[CONFIG]\r\nNome Server=%s\r\nPercorsoDatabase=%s/\r\n' "$CORVAN_FB_SERVER" "$run/demo/company" \
    >"$run/demo/company/dati.ini"
  start_service 1
  start_service 2
  start_nginx
  status
}

stop() {
  stop_pid "$run/nginx/nginx.pid" 10
  # The service's bounded stop: requests get 10 s, then their work is cancelled.
  stop_pid "$run/svc1/pid" 20
  stop_pid "$run/svc2/pid" 20
  "$fbserver" stop
}

status() {
  local rc=0 pid n
  if pid="$(pid_of "$run/nginx/nginx.pid")"; then
    echo "nginx      running, pid $pid, terminals connect to $listen:$front"
  else
    echo "nginx      not running"
    rc=3
  fi
  for n in 1 2; do
    if pid="$(pid_of "$run/svc$n/pid")"; then
      echo "process $n  running, pid $pid, port 127.0.0.1:$(svc_port "$n"), administration $(admin_port "$n"), folder $run/svc$n"
    else
      echo "process $n  not running"
      rc=3
    fi
  done
  if "$fbserver" status >/dev/null 2>&1; then
    echo "firebird   running, localhost/$CORVAN_FB_PORT, state $CORVAN_FB_STATE"
  else
    echo "firebird   not running"
    rc=3
  fi
  return "$rc"
}

# Logs in through nginx from two loopback addresses (any 127.x.y.z reaches
# this machine) and shows, from each process's access log, who served whom.
check() {
  status >/dev/null || die "not everything runs: scale-out.sh status"
  local addr n reply bad=0
  declare -A before
  logins() { cat "$run"/svc[12]/logs/accessi.log 2>/dev/null | grep -c "addr=$1 route=/user/login" || true; }
  for addr in 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5; do before[$addr]="$(logins "$addr")"; done
  for addr in 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5; do
    reply="$(curl -s --interface "$addr" -H 'Content-Type: application/json' -H 'Accept: application/json' \
      "http://127.0.0.1:$front/user/login" -d '{"Utente":"mario","Password":"mario"}' | head -c 200)"
    echo "$addr login: $reply"
    case "$reply" in *'"Status":"1"'*) ;; *) bad=1 ;; esac
  done
  # The access log line is written just after the reply has gone.
  sleep 1
  for n in 1 2; do
    echo "process $n served:"
    grep -ho 'addr=[^ ]* route=/user/login' "$run/svc$n/logs/accessi.log" 2>/dev/null | sort | uniq -c || true
  done
  # Each terminal was served by one process, which saw the terminal's own
  # address (from nginx's X-Forwarded-For), never nginx's.
  for addr in 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5; do
    n=$(($(logins "$addr") - ${before[$addr]}))
    [ "$n" = 1 ] || { echo "terminal $addr: $n logins in the access logs, 1 expected" >&2; bad=1; }
  done
  [ "$bad" = 0 ] || die "check failed"
  echo "check passed"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  check) check ;;
  process)
    case "${2:-}" in 1 | 2) ;; *) die "usage: scale-out.sh process 1|2" ;; esac
    eval "$("$fbserver" status 2>/dev/null)"
    start_service "$2"
    ;;
  *) die "usage: scale-out.sh start|stop|status|check|process N" ;;
esac
