# shellcheck shell=bash
# Helpers of the scripts that run a private server (Firebird, cupsd) for the
# tests. Before sourcing, set `state` (the server's folder; its pid is kept in
# $state/pid) and `port` (where it listens on 127.0.0.1).

# running_pid: prints the pid of the running server; fails when none runs.
running_pid() {
  local pid
  [ -f "$state/pid" ] || return 1
  pid="$(cat "$state/pid")"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

# port_open: true when something accepts connections on the port.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

# stop_server: SIGTERM, up to 10 s to end, then SIGKILL; forgets the pid.
stop_server() {
  local pid i
  if pid="$(running_pid)"; then
    kill -TERM "$pid"
    for i in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  fi
  rm -f "$state/pid"
}
