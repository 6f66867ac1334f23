#!/usr/bin/env bash
# Builds the Debian package of the service from a Release build:
#   scripts/package.sh [OUTDIR]      -> OUTDIR/corvantermsrv_25.3.27.1_amd64.deb
# OUTDIR defaults to this checkout's folder; BUILD_DIR (default build-release/)
# is where the Release build goes, with Debian's hardening flags and without
# the tests.
#
# The package holds /opt/corvantermsrv/ with the three programs (stripped),
# docs/api.yaml and the sample settings ParametriCorvanTerm.ini.esempio, the
# unit /lib/systemd/system/corvantermsrv.service, and its maintainer scripts
# (packaging/deb/), which carry the installer's checks of packaging/fiducia.sh.
# Its dependencies are those of the programs' libraries (dpkg-shlibdeps).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root}"
build="${BUILD_DIR:-$root/build-release}"
cd "$root"

for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags strip; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# Debian's own flags for what it builds: fortified, stack protector, PIE, full
# RELRO and immediate binding; no debugging information, as it is stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVAN_TESTS=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)" --target corvantermsrv corvan-ricalcola corvan-premov

version="$(sed -n 's/^#define CORVAN_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/Version.h")"
[ -n "$version" ] || { echo "no version in $build/generated/Version.h" >&2; exit 1; }
arch="$(dpkg --print-architecture)"
deb="$out/corvantermsrv_${version}_${arch}.deb"
# The package's dates are the last commit's, so that one source gives one package.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/corvantermsrv"
opt="$stage/opt/corvantermsrv"
doc="$stage/usr/share/doc/corvantermsrv"
install -d -m 0755 "$opt/docs" "$stage/lib/systemd/system" "$doc" "$stage/usr/share/lintian/overrides" "$stage/DEBIAN"
for exe in corvantermsrv corvan-ricalcola corvan-premov; do
  install -m 0755 "$build/$exe" "$opt/$exe"
  # As Debian's own packaging strips them.
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$opt/$exe"
done
install -m 0644 docs/api.yaml "$opt/docs/api.yaml"
install -m 0644 packaging/ParametriCorvanTerm.ini "$opt/ParametriCorvanTerm.ini.esempio"
install -m 0644 packaging/corvantermsrv.service "$stage/lib/systemd/system/corvantermsrv.service"
install -m 0644 packaging/deb/copyright "$doc/copyright"
install -m 0644 packaging/deb/lintian-overrides "$stage/usr/share/lintian/overrides/corvantermsrv"
{
  echo "corvantermsrv ($version) stable; urgency=medium"
  echo
  echo "  * Release $version, built from commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)."
  echo
  echo " -- ${MAINTAINER:-CorvanTermSrv developers <corvantermsrv@example.com>}  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$work/changelog"
gzip -9n <"$work/changelog" >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The maintainer scripts carry the installer's checks in place of #FIDUCIA#.
for script in preinst postinst prerm postrm; do
  awk -v lib="$root/packaging/fiducia.sh" '
    $0 == "#FIDUCIA#" { while ((getline line < lib) > 0) print line; next }
    { print }' "packaging/deb/$script" >"$stage/DEBIAN/$script"
  chmod 0755 "$stage/DEBIAN/$script"
done

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
mkdir -p "$work/debian"
printf 'Source: corvantermsrv\n\nPackage: corvantermsrv\nArchitecture: any\n' >"$work/debian/control"
depends="$(cd "$work" && dpkg-shlibdeps -O "${opt#"$work"/}"/corvantermsrv "${opt#"$work"/}"/corvan-ricalcola \
  "${opt#"$work"/}"/corvan-premov 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@DEPENDS@|$depends|" -e "s|@SIZE@|$size|" \
    -e "s|@MAINTAINER@|${MAINTAINER:-CorvanTermSrv developers <corvantermsrv@example.com>}|" \
    packaging/deb/control.in >"$stage/DEBIAN/control"

(cd "$stage" && find opt lib usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
