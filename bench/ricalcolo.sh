#!/usr/bin/env bash
# Stock progressive recalculation: one article with 1,000, 10,000 and 100,000
# movements against the single steps' statements (one per sum, last date and
# price) run by hand on the database layer,
# and 1,000 articles through one TRicalcolatoreProgressivi against 1,000
# separate recalculators; then the plan of every statement of the
# recalculation against the schema's indexes.
#
# usage: bench/ricalcolo.sh [SCALE]    (SCALE multiplies the repetitions)
# Uses the build in $CORVAN_BUILD (default build/, made by scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scale="${1:-1}"
build="${CORVAN_BUILD:-$root/build}"
exe="$build/bench/ricalcolo_bench"
[ -x "$exe" ] || { echo "build first: scripts/build.sh (or set CORVAN_BUILD)" >&2; exit 1; }
. "$root/scripts/lib-firebird.sh"

work="$(mktemp -d /tmp/corvan-ricalcolo-XXXXXX)"
trap 'rm -rf "$work"' EXIT
eval "$(fb_private_root "$work/fbroot")"
export FIREBIRD FIREBIRD_LOCK

"$root/scripts/make-demo-db.sh" "$work/db" --no-demo --force >/dev/null
db="$work/db/company/archivio.fdb"
"$exe" fill "$db"
echo
"$exe" run "$db" "$scale"

echo
echo "plans (statement index, then isql's plan):"
"$exe" sql | while IFS=$'\t' read -r index text; do
  printf '%2s ' "$index"
  fb_query "$db" "SET PLANONLY ON;
$text;" | grep -v '^$' | tr '\n' ' '
  echo
done
