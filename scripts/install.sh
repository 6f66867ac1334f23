#!/usr/bin/env bash
# Installs CorvanTermSrv into PREFIX to run under systemd:
#   PREFIX/                              (root, 0755, whoever owned it before)
#   PREFIX/corvantermsrv, corvan-ricalcola, corvan-premov   (root, 0755)
#   PREFIX/ParametriCorvanTerm.ini       settings, only when there is none yet
#                                        (root, USER's group, 0640 also when
#                                        kept: the service reads it and may not
#                                        rewrite it; it may hold a password)
#   PREFIX/ParametriCorvanTerm.ini.esempio   the commented sample, always
#   PREFIX/logs/                         the service's log folder (USER, 0750)
#   PREFIX/docs/api.yaml                 the API description
#   UNIT_DIR/corvantermsrv.service       the unit, with PREFIX and USER in it
#
# Usage: scripts/install.sh PREFIX        (for example /opt/corvantermsrv)
# Environment:
#   BUILD_DIR     where the executables were built (default: build/ of this checkout)
#   SERVICE_USER  the user the service runs as (default corvan); when run as
#                 root and the user is missing, it is created as a system user
#                 without a login shell
#   UNIT_DIR      where the unit goes (default /etc/systemd/system)
#
# Nothing is started: the script prints the commands that enable and start it.
# Installing again over a running service is safe (files are replaced by rename).
#
# Nothing it finds is trusted (packaging/fiducia.sh): a PREFIX that is a
# symbolic link or holds one, a file there with a second hard link, or, run as
# root, a PREFIX or a folder above it that is not root's, is refused before
# anything is written, and owners and modes never follow a link.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/packaging/fiducia.sh"
usage() { echo "Usage: $0 PREFIX   (an absolute folder, for example /opt/corvantermsrv)" >&2; exit 2; }

[ $# -eq 1 ] || usage
prefix="${1%/}"
# The prefix is written into the unit's paths: keep it to characters that need
# no quoting there.
[[ "$prefix" =~ ^/[A-Za-z0-9._/-]+$ ]] || { echo "PREFIX must be an absolute path of letters, digits, . _ - and /" >&2; usage; }
[[ "$prefix" != *"/../"* && "$prefix" != *"/.." ]] || usage

build="${BUILD_DIR:-$root/build}"
user="${SERVICE_USER:-corvan}"
unit_dir="${UNIT_DIR:-/etc/systemd/system}"
[[ "$user" =~ ^[a-z_][a-z0-9_-]*$ ]] || { echo "SERVICE_USER must be a plain user name" >&2; exit 2; }

for exe in corvantermsrv corvan-ricalcola corvan-premov; do
  [ -x "$build/$exe" ] || { echo "$build/$exe is missing: build first (scripts/build.sh)" >&2; exit 1; }
done

corvan_fiducia_cartella "$prefix" || exit 1

as_root=0
[ "$(id -u)" -eq 0 ] && as_root=1
if ! getent passwd "$user" >/dev/null; then
  if [ $as_root -eq 1 ]; then
    useradd --system --user-group --no-create-home --home-dir "$prefix" --shell /usr/sbin/nologin "$user"
  else
    echo "user $user does not exist; run as root to create it, or set SERVICE_USER" >&2
    exit 1
  fi
fi
group="$(id -gn "$user")"

# Copies to a temporary name beside the target, then renames over it, so a
# running executable is never written into. Whatever had the temporary name
# goes first (rm removes a link, never what it points to).
put() {  # put SOURCE TARGET MODE
  local tmp
  tmp="$(dirname "$2")/.$(basename "$2").new"
  rm -f "$tmp"
  install -m "$3" "$1" "$tmp"
  mv -f "$tmp" "$2"
}

install -d -m 0755 "$prefix" "$prefix/docs"
install -d -m 0750 "$prefix/logs"
for exe in corvantermsrv corvan-ricalcola corvan-premov; do
  put "$build/$exe" "$prefix/$exe" 0755
done
put "$root/docs/api.yaml" "$prefix/docs/api.yaml" 0644
put "$root/packaging/ParametriCorvanTerm.ini" "$prefix/ParametriCorvanTerm.ini.esempio" 0644
new_ini=0
if [ ! -e "$prefix/ParametriCorvanTerm.ini" ]; then
  put "$root/packaging/ParametriCorvanTerm.ini" "$prefix/ParametriCorvanTerm.ini" 0640
  new_ini=1
fi
# Only root may replace what the service runs or reads; the service reads its
# settings through its group, a kept file too, and may write only logs/.
corvan_fiducia_imposta root:root 0755 "$prefix"
corvan_fiducia_imposta root:root 0755 "$prefix/docs"
corvan_fiducia_imposta "root:$group" 0640 "$prefix/ParametriCorvanTerm.ini"
corvan_fiducia_imposta "$user:$group" 0750 "$prefix/logs"

install -d -m 0755 "$unit_dir"
tmp_unit="$(mktemp)"
trap 'rm -f "$tmp_unit"' EXIT
sed -e "s|/opt/corvantermsrv|$prefix|g" \
    -e "s|^User=corvan\$|User=$user|" \
    -e "s|^Group=corvan\$|Group=$group|" \
    "$root/packaging/corvantermsrv.service" >"$tmp_unit"
put "$tmp_unit" "$unit_dir/corvantermsrv.service" 0644

echo "Installed into $prefix; unit $unit_dir/corvantermsrv.service (user $user)."
[ $new_ini -eq 1 ] && echo "Edit $prefix/ParametriCorvanTerm.ini (the user directory, the administrator's password)."
echo "Then: systemctl daemon-reload && systemctl enable --now corvantermsrv"
