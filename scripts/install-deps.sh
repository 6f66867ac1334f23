#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running the service need,
# and, with --tests, also those that only its tests, benchmarks and fuzzing
# need (scripts/test.sh asks for them). Idempotent: packages already present
# are left alone; sudo is used only when not running as root.
#   scripts/install-deps.sh [--tests]
set -euo pipefail

# Building, packaging and running.
packages=(
  build-essential cmake pkg-config git
  dpkg-dev
  # POCO (logging, utilities): Debian 12 has no development package per
  # module, only libpoco-dev, which brings all of them (and the MySQL client's
  # development files) with it.
  libpoco-dev
  nlohmann-json3-dev libboost1.81-dev
  # The Firebird client; the embedded engine that opens database files
  # directly (the default, and the demo's way) and isql-fb, which makes the
  # demo databases.
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  # Labels go to a CUPS queue (lpadmin makes one).
  libcups2-dev cups cups-client
)
# Only the tests, benchmarks and fuzzing.
test_packages=(
  libgtest-dev libgmock-dev googletest
  # The package's test: lintian, and the installed service asked over HTTP.
  lintian curl python3
  # The scale-out recipe's load balancer.
  nginx-light
  # Benchmarks: the load generator, and the instructions a request costs
  # under valgrind; pgrep.
  wrk valgrind procps
  # The fuzz targets are built with clang's libFuzzer.
  clang libclang-rt-14-dev
  # The status-page test drives Debian's chromium from node (playwright-core,
  # installed by npm from the registry; no browser download).
  chromium nodejs
)
case "${1:-}" in
  "") ;;
  --tests)
    packages+=("${test_packages[@]}")
    # Debian's nodejs comes without npm; other builds of nodejs carry their own.
    command -v npm >/dev/null 2>&1 || packages+=(npm)
    ;;
  *) echo "Usage: $0 [--tests]" >&2; exit 2 ;;
esac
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
