#!/usr/bin/env bash
# Installs what is missing (the tests' tools too), builds, and runs every test:
# once in a normal build (build/), with the Debian package's own test after it
# (build-release/), once under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), and the test programs of the threaded parts that are our own
# (HTTP listener and engine, log, login registry, keyed locks) once more under
# ThreadSanitizer (build-tsan/). Set CORVAN_SKIP_ASAN=1 to run only the first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/install-deps.sh" --tests

# A private Firebird server on the loopback address for the tests that attach
# through a real server (they skip without its variables); stopped however the
# run ends, after both passes.
trap '"$root/scripts/firebird-server.sh" stop; "$root/scripts/cups-server.sh" stop' EXIT
server_env="$("$root/scripts/firebird-server.sh" start)"
eval "$server_env"
# A private CUPS scheduler for the label-printing tests (they skip without it).
cups_env="$("$root/scripts/cups-server.sh" start)"
eval "$cups_env"

"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 600)

# The status page in a real headless chromium, over the executable just built;
# its screenshots stay in build/browser-artefacts/.
(cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error && node pagina-stato.mjs "$root/build")

# The terminals' routes through a proxy that validates requests and replies
# against docs/api.yaml: the README's walk and every route's valid and invalid
# bodies, no reply out of the description.
(cd "$root/tests/contract" && npm ci --no-audit --no-fund --loglevel=error && node replay.mjs "$root/build")

# The Debian package from its own Release build, checked by lintian and
# installed into a scratch root, where the installed service must answer.
deb="$("$root/scripts/package.sh" "$root/build-release" | tail -n 1)"
# dpkg needs root, as apt-get does above.
if [ "$(id -u)" -eq 0 ]; then "$root/tests/package/pacchetto.sh" "$deb"; else sudo "$root/tests/package/pacchetto.sh" "$deb"; fi

# The scale-out recipe as the README gives it: two processes behind nginx on a
# Firebird server of their own; each terminal logged in through one process,
# which saw the terminal's address.
scale_dir="$(mktemp -d /tmp/corvan-scaleout-test-XXXXXX)"
(
  export CORVAN_SCALE_DIR="$scale_dir" BUILD_DIR="$root/build"
  trap '"$root/scripts/scale-out.sh" stop >/dev/null 2>&1 || true' EXIT
  "$root/scripts/scale-out.sh" start
  "$root/scripts/scale-out.sh" check
)
rm -rf "$scale_dir"

if [ "${CORVAN_SKIP_ASAN:-0}" != 1 ]; then
  "$root/scripts/build.sh" "$root/build-asan" -DCORVAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  (cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" --timeout 900)

  # The database engine is not instrumented, so only programs whose threads
  # meet in our own code run here.
  cmake -S "$root" -B "$root/build-tsan" -DCORVAN_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # The programs labelled `threads` (and what they run), listed by ctest itself.
  tsan_targets="$(cd "$root/build-tsan" && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p')"
  # shellcheck disable=SC2086
  cmake --build "$root/build-tsan" -j"$jobs" --target $tsan_targets
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"
  (cd "$root/build-tsan" && ctest --output-on-failure -j"$jobs" --timeout 900 -L threads -LE engine)
  # The programs that reach the database engine (the listener's and routes'
  # tests create the turns database; the pool's and the turns' own tests) hold
  # the engine's own locks, more at once than the deadlock detector can track
  # (it stops with a CHECK failure); races are still looked for.
  (cd "$root/build-tsan" && TSAN_OPTIONS="$TSAN_OPTIONS:detect_deadlocks=0" \
    ctest --output-on-failure -j"$jobs" --timeout 900 -L threads -L engine)
fi
echo "All tests passed."
