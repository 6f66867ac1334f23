#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent: packages already present are left alone; sudo is used only when
# not running as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libpoco-dev nlohmann-json3-dev libinih-dev libboost1.81-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libcups2-dev cups cups-client
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-14-dev
  wrk nginx-light procps valgrind
  chromium nodejs
)
# valgrind: a benchmark counts the instructions a request costs under it.
# The status-page test drives Debian's chromium from node (playwright-core,
# installed by npm from the registry; no browser download). Debian's nodejs
# comes without npm; other builds of nodejs carry their own.
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The server package goes through firebird-server.sh, which keeps the system's
# own server from starting (the tests run a private one).
if [ "${CORVAN_WITH_SERVER:-0}" = 1 ]; then
  "$(dirname "$0")/firebird-server.sh" install
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
