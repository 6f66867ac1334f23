#!/usr/bin/env bash
# Document pre-movements: a delivery note of 10, 100 and 1,000 rows, Analizza,
# Azzera and Crea through TPreMovElab against the same statements run by hand
# on the database layer; then the plan of every statement of the three
# operations against the schema's indexes.
#
# usage: bench/premov.sh [SCALE]    (SCALE multiplies the repetitions)
# Uses the build in $CORVAN_BUILD (default build/, made by scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scale="${1:-1}"
build="${CORVAN_BUILD:-$root/build}"
exe="$build/bench/premov_bench"
[ -x "$exe" ] || { echo "build first: scripts/build.sh (or set CORVAN_BUILD)" >&2; exit 1; }
. "$root/scripts/lib-firebird.sh"

work="$(mktemp -d /tmp/corvan-premov-XXXXXX)"
trap 'rm -rf "$work"' EXIT
eval "$(fb_private_root "$work/fbroot")"
export FIREBIRD FIREBIRD_LOCK

"$root/scripts/make-demo-db.sh" "$work/db" --no-demo --force >/dev/null
db="$work/db/company/archivio.fdb"
"$exe" fill "$db"
echo
"$exe" run "$db" "$scale"

echo
echo "plans (statement, then isql's plan):"
"$exe" sql | while IFS=$'\t' read -r name text; do
  printf '%-20s ' "$name"
  plan="$(fb_query "$db" "SET PLANONLY ON;
$text;" 2>&1 | grep -v '^$' | tr '\n' ' ' || true)"
  echo "${plan:-(no plan: a single-row write by primary key or a plain insert)}"
done
