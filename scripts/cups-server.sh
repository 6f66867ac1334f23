#!/usr/bin/env bash
# A private CUPS scheduler for the label-printing tests, listening on the
# loopback address only.
#
#   cups-server.sh start    installs the cups package when missing, starts the
#                           scheduler and prints the variables the tests read,
#                           as export lines:
#                             eval "$(scripts/cups-server.sh start)"
#   cups-server.sh stop     stops the scheduler started here
#   cups-server.sh status   says whether it runs; prints the export lines
#
# The scheduler never uses the system's configuration or queues: it runs the
# installed cupsd in the foreground with a configuration folder of its own in
# the state folder (CORVAN_CUPS_STATE, default /tmp/corvan-cupsd), bound to
# 127.0.0.1 on port CORVAN_CUPS_PORT (default 6631, so a system scheduler on
# 631 is left alone), with its own spool, cache and logs. Every operation is
# allowed from the loopback address without authentication: the tests create
# and delete their own raw queues (lpadmin -h 127.0.0.1:PORT ...).
#
# Variables printed by start and status:
#   CORVAN_CUPS_SERVER    the scheduler as libcups and lpadmin take it:
#                         127.0.0.1:<port> (give it to a process as CUPS_SERVER)
set -euo pipefail

state="${CORVAN_CUPS_STATE:-/tmp/corvan-cupsd}"
port="${CORVAN_CUPS_PORT:-6631}"

die() {
  echo "cups-server.sh: $*" >&2
  exit 1
}

# Installs cups without leaving the system's own scheduler running: a
# policy-rc.d that refuses service starts is in force during the installation
# (unless the machine already has one).
install_cups() {
  if [ -x /usr/sbin/cupsd ] && command -v lpadmin >/dev/null 2>&1 && [ -x /usr/lib/cups/backend/socket ]; then
    return 0
  fi
  local sudo="" own_policy=0 rc=0
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
    $sudo chmod 755 /usr/sbin/policy-rc.d
    own_policy=1
  fi
  { $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends cups cups-client; } >&2 || rc=$?
  if [ "$own_policy" = 1 ]; then
    $sudo rm -f /usr/sbin/policy-rc.d
  fi
  [ "$rc" = 0 ] || die "installing cups failed"
}

write_config() {
  rm -rf "$state/etc" "$state/spool" "$state/cache" "$state/run"
  mkdir -p "$state/etc/ppd" "$state/etc/ssl" "$state/spool/tmp" "$state/cache" "$state/run/certs" "$state/log"
  cat >"$state/etc/cupsd.conf" <<EOF
# Private test scheduler (scripts/cups-server.sh): loopback only, own port,
# everything allowed from the loopback address.
Listen 127.0.0.1:$port
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
LogLevel warn
MaxLogSize 0
PreserveJobHistory No
PreserveJobFiles No
WebInterface No
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow from 127.0.0.1
  </Limit>
</Policy>
EOF
  cat >"$state/etc/cups-files.conf" <<EOF
ServerRoot $state/etc
StateDir $state/run
CacheDir $state/cache
RequestRoot $state/spool
TempDir $state/spool/tmp
AccessLog $state/log/access_log
ErrorLog $state/log/error_log
PageLog $state/log/page_log
Printcap $state/run/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
ServerKeychain $state/etc/ssl
FileDevice No
EOF
  chmod 0755 "$state" "$state/etc" "$state/run" "$state/cache"
  chmod 0640 "$state/etc/cupsd.conf" "$state/etc/cups-files.conf"
  # The spool is shared with the backends, which run as the lp user.
  if getent group lp >/dev/null 2>&1; then
    chgrp -R lp "$state/spool" "$state/cache" "$state/run" 2>/dev/null || true
  fi
  chmod 0710 "$state/spool"
  chmod 1770 "$state/spool/tmp"
}

. "$(dirname "$0")/lib-daemon.sh"

print_env() {
  printf 'export CORVAN_CUPS_SERVER=%q\n' "127.0.0.1:$port"
}

start() {
  if running_pid >/dev/null; then
    print_env
    return 0
  fi
  if port_open; then
    die "port $port is already taken by another program"
  fi
  install_cups
  mkdir -p "$state"
  write_config
  setsid /usr/sbin/cupsd -f -c "$state/etc/cupsd.conf" -s "$state/etc/cups-files.conf" \
    </dev/null >"$state/log/cupsd.out" 2>&1 &
  echo $! >"$state/pid"
  local i
  for i in $(seq 1 100); do
    port_open && break
    running_pid >/dev/null || die "cupsd ended at start (see $state/log/error_log and $state/log/cupsd.out)"
    sleep 0.1
  done
  port_open || die "cupsd does not listen on port $port"
  print_env
}

stop() {
  stop_server
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status)
    if pid="$(running_pid)"; then
      echo "running, pid $pid, port $port" >&2
      print_env
    else
      echo "not running" >&2
      exit 3
    fi
    ;;
  *) die "usage: cups-server.sh start|stop|status" ;;
esac
