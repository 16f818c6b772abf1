#!/usr/bin/env bash
# Builds the Debian package of PLV Manager TQN into build/: plv-manager-tqn_<version>_<arch>.deb.
#   scripts/package.sh                 set up, build, install into a staging root, package, lintian
#   scripts/package.sh --no-build DIR  package the existing build folder DIR as it stands
# Run-time dependencies of the binaries are found by dpkg-shlibdeps; libcurl4 (loaded by the first
# FTP transfer, not linked) and the tools the program calls (mkfs.fat, mtools) are added by name;
# lsblk comes with the essential util-linux.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

build=build
if [ "${1:-}" = "--no-build" ]; then
  build=${2:?usage: scripts/package.sh [--no-build BUILD_DIR]}
else
  scripts/setup-deps.sh
  scripts/build.sh
fi
build=$(cd "$build" && pwd)

name=plv-manager-tqn
version=$(sed -n 's/^project(PLVManagerTQN VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
arch=$(dpkg --print-architecture)
work=$build/package
root=$work/root
rm -rf "$work"
mkdir -p "$root"

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

# Binaries without debugging symbols; manual pages and the changelog compressed as Debian wants.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root"/usr/bin/*
gzip -9n "$root"/usr/share/man/man1/*.1
doc=$root/usr/share/doc/$name
mkdir -p "$doc"
install -m 644 "$top/packaging/copyright" "$doc/copyright"
{
  echo "$name ($version) stable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- WQZ Orvane <support@wqzorvane.com>  $(date -R -d @"${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}")"
} | gzip -9n >"$doc/changelog.gz"
find "$root" -type d -exec chmod 755 {} +
find "$root/usr/share" -type f -exec chmod 644 {} +

# Shared-library dependencies, as dpkg-shlibdeps finds them for the two binaries.
shlib=$work/shlibdeps
mkdir -p "$shlib/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$shlib/debian/control"
depends=$(cd "$shlib" && dpkg-shlibdeps -O -e"$root/usr/bin/PLV_Manager_TQN" -e"$root/usr/bin/plv" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
# libcurl.so.4 is opened at run time, so dpkg-shlibdeps cannot see it; the FTP client sets options
# that libcurl has had since 7.85 (CURLOPT_PROTOCOLS_STR, CURLOPT_CAINFO_BLOB).
depends="$depends, libcurl4 (>= 7.85.0), dosfstools, mtools"

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: WQZ Orvane <support@wqzorvane.com>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: pulseaudio | pipewire-pulse, udisks2
Section: electronics
Priority: optional
Homepage: https://www.wqzorvane.com/
Description: set up, program and test elevator display devices
 PLV Manager TQN is the service technician's tool for the QV-64 lantern line,
 the ZR-35 and KP-73 graphical position indicators, the QV-64-RFG-H refuge
 unit, RS-422 hall position indicators and the KP-77 retrofit controller.
 .
 It prepares SD cards and USB sticks (setup records, pictures in the devices'
 bitmap format, voice prompts and firmware), keeps a local database of
 installation sites, fetches updates over FTPS and drives devices over serial
 lines. The command-line tool plv runs the same engines without a window.
CONTROL
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb=$build/${name}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz -z3 --build "$root" "$deb" >/dev/null
echo "$deb"

if [ "${PLV_PACKAGE_LINTIAN:-1}" = 1 ] && command -v lintian >/dev/null; then
  # Errors fail the script; warnings are shown.
  lintian --fail-on error --suppress-tags-from-file "$top/packaging/lintian-overrides-tags" "$deb" >&2
fi
