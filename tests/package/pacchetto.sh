#!/usr/bin/env bash
# The Debian package, installed as an administrator would, into a scratch root
# (dpkg --root) and never into this machine's own system:
#   tests/package/pacchetto.sh DEB
# The scratch root gets this machine's package list (so the package's
# dependencies are checked against what is really installed) and user files
# of its own; the maintainer scripts work below it (DPKG_ROOT). The installed
# service is then started from there with --servizio, as its own user, until
# it answers. Needs root, like dpkg.
set -uo pipefail
deb="$(realpath "${1:?usage: $0 DEB}")"
[ "$(id -u)" -eq 0 ] || { echo "tests/package/pacchetto.sh needs root (dpkg --root)"; exit 1; }

passed=0
failed=0
check() {  # check NAME COMMAND...: one named case
  local name="$1"
  shift
  if "$@"; then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "not ok - $name"
    failed=$((failed + 1))
  fi
}

radice="$(mktemp -d /tmp/corvan-pacchetto-XXXXXX)"
servizio_pid=""
cleanup() {
  [ -n "$servizio_pid" ] && kill "$servizio_pid" 2>/dev/null
  rm -rf "$radice"
}
trap cleanup EXIT
chmod 0755 "$radice"
cartella="$radice/opt/corvantermsrv"
impronta_sistema="$(cat /etc/passwd /etc/group /etc/shadow | sha256sum)"

mkdir -p "$radice/var/lib/dpkg/info" "$radice/var/lib/dpkg/updates" "$radice/var/log" "$radice/etc"
cp /var/lib/dpkg/status "$radice/var/lib/dpkg/status"
# Their files are not there, and dpkg is told so (no files) rather than warned.
dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^.i/ { print $2 }' |
  while read -r p; do : >"$radice/var/lib/dpkg/info/$p.list"; done
: >"$radice/var/lib/dpkg/available"
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$radice/etc/passwd"
printf 'root:x:0:\n' >"$radice/etc/group"
printf 'root:*:19000:0:99999:7:::\n' >"$radice/etc/shadow"
printf 'root:*::\n' >"$radice/etc/gshadow"
chmod 0640 "$radice/etc/shadow" "$radice/etc/gshadow"
cp /etc/login.defs "$radice/etc/login.defs"

dpkg_root() { dpkg --root="$radice" --force-script-chrootless --log="$radice/var/log/dpkg.log" "$@"; }
# owner:group mode of one entry, numeric, links not followed
proprieta() { stat -c '%u:%g %a' "$1"; }
campo() { awk -F: -v nome="$2" '$1 == nome { print $'"$3"' }' "$radice/etc/$1"; }

lintian_out="$(lintian "$deb" 2>&1)"
check "lintian reports no error" bash -c '! grep -q "^E:" <<<"$1"' _ "$lintian_out"
[ $failed -eq 0 ] || echo "$lintian_out"

installa="$(dpkg_root -i "$deb" 2>&1)"
check "installs into the scratch root" test $? -eq 0
check "the install tells what to do next" grep -q "edit $cartella/ParametriCorvanTerm.ini" <<<"$installa"
[ $failed -eq 0 ] || echo "$installa"

uid="$(campo passwd corvan 3)"
gid="$(campo passwd corvan 4)"
check "creates the system user corvan there" test -n "$uid" -a "$(campo passwd corvan 7)" = /usr/sbin/nologin
check "the user is a system user" test -n "$uid" -a "${uid:-0}" -lt 1000
check "leaves this machine's users alone" test "$(cat /etc/passwd /etc/group /etc/shadow | sha256sum)" = "$impronta_sistema"
for exe in corvantermsrv corvan-ricalcola corvan-premov; do
  check "$exe is root's, 0755 and stripped" bash -c \
    'test "$(stat -c "%u:%g %a" "$1")" = "0:0 755" && ! readelf -S "$1" | grep -q "\.symtab"' _ "$cartella/$exe"
done
check "docs/api.yaml is there" test -s "$cartella/docs/api.yaml"
check "the unit is there" test -s "$radice/lib/systemd/system/corvantermsrv.service"
check "nothing enables the unit" test -z "$(find "$radice/etc" -name 'corvantermsrv.service' 2>/dev/null)"
check "settings made from the sample" cmp -s "$cartella/ParametriCorvanTerm.ini" "$cartella/ParametriCorvanTerm.ini.esempio"
check "settings are root's and the service group's, 0640" test "$(proprieta "$cartella/ParametriCorvanTerm.ini")" = "0:$gid 640"
check "logs/ is the service user's, 0750" test "$(proprieta "$cartella/logs")" = "$uid:$gid 750"
check "--version of the installed service" test "$("$cartella/corvantermsrv" --version)" = "corvantermsrv 25.3.27.1"

# The administrator's edit: a port of this test's own, the administration
# listener off. Owner and mode stay as the package left them.
porta="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
printf '[CONFIG]\r\nPorta=%s\r\nPortaAmministrazione=0\r\n' "$porta" >"$cartella/ParametriCorvanTerm.ini"

# Started as the unit starts it: as corvan, from its folder, no console.
(cd "$cartella" && exec setpriv --reuid="$uid" --regid="$gid" --clear-groups \
  "$cartella/corvantermsrv" --servizio </dev/null >"$radice/console.txt" 2>&1) &
servizio_pid=$!
risposta=""
for _ in $(seq 1 300); do
  risposta="$(curl -s -H 'Accept: */*' "http://127.0.0.1:$porta/connessione/TestConnessioneCorvanLink" 2>/dev/null)" && break
  kill -0 "$servizio_pid" 2>/dev/null || break
  sleep 0.1
done
check "the installed service answers" test "$risposta" = "CorvanLinkRestDemo01"
[ "$risposta" = "CorvanLinkRestDemo01" ] || cat "$radice/console.txt"
kill -TERM "$servizio_pid"
wait "$servizio_pid"
codice=$?
servizio_pid=""
check "it stops on SIGTERM with exit code 0" test "$codice" -eq 0
check "it logged as its own user" test "$(stat -c '%u' "$cartella/logs/corvantermsrv.log" 2>/dev/null)" = "$uid"
check "the settings were not rewritten" grep -q "^Porta=$porta" "$cartella/ParametriCorvanTerm.ini"

# A link planted among the installed files stops an upgrade before anything
# changes, the file the link names included.
ln -s "$radice/etc/shadow" "$cartella/logs/planted"
prima="$(proprieta "$radice/etc/shadow")"
rifiuto="$(dpkg_root -i "$deb" 2>&1)"
check "an upgrade over a planted link is refused" test $? -ne 0
check "the refusal says why" grep -q "refused: .*planted is a symbolic link" <<<"$rifiuto"
check "the linked file is unchanged" test "$(proprieta "$radice/etc/shadow")" = "$prima"
rm "$cartella/logs/planted"
dpkg_root --configure -a >/dev/null 2>&1

check "installing again works" bash -c 'dpkg --root="$1" --force-script-chrootless --log="$1/var/log/dpkg.log" -i "$2" >/dev/null 2>&1' _ "$radice" "$deb"
check "installing again keeps the settings" grep -q "^Porta=$porta" "$cartella/ParametriCorvanTerm.ini"
check "a kept settings file is root's and the group's, 0640" test "$(proprieta "$cartella/ParametriCorvanTerm.ini")" = "0:$gid 640"

check "removes" bash -c 'dpkg --root="$1" --force-script-chrootless --log="$1/var/log/dpkg.log" -r corvantermsrv >/dev/null 2>&1' _ "$radice"
check "removal takes the programs" test ! -e "$cartella/corvantermsrv"
check "removal keeps the settings" grep -q "^Porta=$porta" "$cartella/ParametriCorvanTerm.ini"
check "removal keeps the logs" test -s "$cartella/logs/corvantermsrv.log"
check "purges" bash -c 'dpkg --root="$1" --force-script-chrootless --log="$1/var/log/dpkg.log" -P corvantermsrv >/dev/null 2>&1' _ "$radice"
check "purge takes settings, logs and the folder" test ! -e "$cartella"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
