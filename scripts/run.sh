#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo databases (once, in demo/)
# and starts the service on this terminal. Press ESC to stop it.
#   PORT=9000 scripts/run.sh    the port written into build/ParametriCorvanTerm.ini
#                               when this script makes it (default 8080); once
#                               the file is there, edit its Porta instead
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target corvantermsrv corvan-ricalcola corvan-premov

demo="$root/demo"
if [ -x "$root/scripts/make-demo-db.sh" ] && [ ! -f "$demo/USER.FDB" ]; then
  "$root/scripts/make-demo-db.sh" "$demo"
fi

ini="$root/build/ParametriCorvanTerm.ini"
if [ ! -f "$ini" ]; then
  printf '[CONFIG]\r\nPorta=%s\r\nPercorsoDatabase=%s\r\n' "${PORT:-8080}" "$demo/USER.FDB" > "$ini"
  echo "wrote $ini"
elif [ -n "${PORT:-}" ]; then
  echo "PORT is used only when $ini is made: edit its Porta" >&2
fi
exec "$root/build/corvantermsrv"
