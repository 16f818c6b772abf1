#!/usr/bin/env bash
# Builds the Debian packages of PLV Manager TQN into the build folder:
#   plv-manager-tqn_<version>_<arch>.deb       the program, plv and the desktop integration
#   plv-manager-tqn-data_<version>_all.deb     the shipped content (architecture-independent)
#   scripts/package.sh                 set up, build the package's targets hardened in
#                                      build-package/, install into a staging root, package, lintian
#   scripts/package.sh --no-build DIR  package the existing build folder DIR as it stands
# The binaries are built with the flags dpkg-buildflags gives (all hardening features: fortify,
# stack protector, relro and bind-now). Run-time dependencies of the binaries are found by
# dpkg-shlibdeps; libcurl4 (loaded by the first FTP transfer, not linked) and the tools the program
# calls (mkfs.fat, mtools) are added by name; lsblk comes with the essential util-linux.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

# What goes into the packages; the test programs are not built.
targets=(PLV_Manager_TQN plv plv_stock_content plv_icons)

build=build-package
if [ "${1:-}" = "--no-build" ]; then
  build=${2:?usage: scripts/package.sh [--no-build BUILD_DIR]}
else
  scripts/setup-deps.sh
  if [ ! -f "$build/build.ninja" ]; then
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    # CMake reads CXXFLAGS and LDFLAGS; the preprocessor's flags (fortify) join the compiler's.
    export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
    launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
  fi
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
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

# Binaries without debugging symbols; manual pages compressed as Debian wants.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root"/usr/bin/*
gzip -9n "$root"/usr/share/man/man1/*.1
# The administrator's settings, kept on upgrades (a conffile).
install -D -m 644 "$top/packaging/etc/PLVManagerTQN.ini" "$root/etc/$name/PLVManagerTQN.ini"
stamp=$(date -R -d @"${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}")

# The shipped content moves, as a whole, into the data package's own root.
data=${name}-data
dataroot=$work/dataroot
mkdir -p "$dataroot/usr/share"
mv "$root/usr/share/$name" "$dataroot/usr/share/$name"

# Each package's documentation: copyright and changelog (and the program's README).
for pkg in "$name:$root" "$data:$dataroot"; do
  p=${pkg%%:*}
  r=${pkg#*:}
  doc=$r/usr/share/doc/$p
  mkdir -p "$doc"
  install -m 644 "$top/packaging/copyright" "$doc/copyright"
  {
    echo "$p ($version) stable; urgency=medium"
    echo
    echo "  * Release $version."
    echo
    echo " -- WQZ Orvane <support@wqzorvane.com>  $stamp"
  } | gzip -9n >"$doc/changelog.gz"
done
install -m 644 "$top/packaging/README.installed" "$root/usr/share/doc/$name/README"
for r in "$root" "$dataroot"; do
  find "$r" -type d -exec chmod 755 {} +
  find "$r/usr/share" -type f -exec chmod 644 {} +
done
chmod 644 "$root/etc/$name/PLVManagerTQN.ini"

# Shared-library dependencies, as dpkg-shlibdeps finds them for the two binaries.
shlib=$work/shlibdeps
mkdir -p "$shlib/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$shlib/debian/control"
depends=$(cd "$shlib" && dpkg-shlibdeps -O -e"$root/usr/bin/PLV_Manager_TQN" -e"$root/usr/bin/plv" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
# libcurl.so.4 is opened at run time, so dpkg-shlibdeps cannot see it; the FTP client sets options
# that libcurl has had since 7.85 (CURLOPT_PROTOCOLS_STR, CURLOPT_CAINFO_BLOB).
depends="$depends, $data (= $version), libcurl4 (>= 7.85.0), dosfstools, mtools"

description=' PLV Manager TQN is the service technician'"'"'s tool for the QV-64 lantern line,
 the ZR-35 and KP-73 graphical position indicators, the QV-64-RFG-H refuge
 unit, RS-422 hall position indicators and the KP-77 retrofit controller.'

mkdir -p "$root/DEBIAN" "$dataroot/DEBIAN"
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
$description
 .
 It prepares SD cards and USB sticks (setup records, pictures in the devices'
 bitmap format, voice prompts and firmware), keeps a local database of
 installation sites, fetches updates over FTPS and drives devices over serial
 lines. The command-line tool plv runs the same engines without a window.
CONTROL
cat >"$dataroot/DEBIAN/control" <<CONTROL
Package: $data
Version: $version
Architecture: all
Maintainer: WQZ Orvane <support@wqzorvane.com>
Installed-Size: $(du -sk --exclude=DEBIAN "$dataroot" | cut -f1)
Section: electronics
Priority: optional
Multi-Arch: foreign
Homepage: https://www.wqzorvane.com/
Description: set up, program and test elevator display devices (shipped content)
$description
 .
 This package holds the content the program ships: stock pictures, voice
 prompts, templates, manuals, sample USB drivers and the shipped settings.
CONTROL
echo "/etc/$name/PLVManagerTQN.ini" >"$root/DEBIAN/conffiles"
for r in "$root" "$dataroot"; do
  (cd "$r" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$r/DEBIAN/md5sums"
  chmod 644 "$r"/DEBIAN/*
done

deb=$build/${name}_${version}_${arch}.deb
datadeb=$build/${data}_${version}_all.deb
dpkg-deb --root-owner-group -Zxz -z3 --build "$dataroot" "$datadeb" >/dev/null
dpkg-deb --root-owner-group -Zxz -z3 --build "$root" "$deb" >/dev/null
echo "$datadeb"
echo "$deb"

if [ "${PLV_PACKAGE_LINTIAN:-1}" = 1 ] && command -v lintian >/dev/null; then
  # Errors fail the script; warnings are shown.
  lintian --fail-on error --suppress-tags-from-file "$top/packaging/lintian-overrides-tags" \
    "$deb" "$datadeb" >&2
fi
