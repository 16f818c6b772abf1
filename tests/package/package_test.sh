#!/usr/bin/env bash
# Builds the Debian package from the finished build folder, unpacks it into a temporary root (no
# installation on the machine) and uses it as an installed program would be used: plv from the
# installed binaries folder, a card written from the installed content by a process started in
# an unrelated folder, and the desktop entry and metadata through their validators.
set -euo pipefail
src=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$("$src/scripts/package.sh" --no-build "$build" | tail -n 1)
[ -f "$deb" ] || fail "no package was built"
info=$(dpkg-deb --info "$deb")
grep -q '^ Depends: .*libqt6core6' <<<"$info" || fail "Depends lacks the Qt libraries"
grep -q '^ Depends: .*mtools' <<<"$info" || fail "Depends lacks mtools"
grep -q '^ Depends: .*libcurl4' <<<"$info" || fail "Depends lacks libcurl4 (loaded for FTP transfers)"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
plv=$root/usr/bin/plv
[ -x "$plv" ] && [ -x "$root/usr/bin/PLV_Manager_TQN" ] || fail "binaries missing"
[ "$("$plv" --version)" = "plv 2.09" ] || fail "plv --version"
for f in share/plv-manager-tqn/PLVManagerTQN.ini "share/plv-manager-tqn/WQZ DATA/pilist1.abs" \
  share/man/man1/plv.1.gz share/man/man1/PLV_Manager_TQN.1.gz share/bash-completion/completions/plv \
  share/icons/hicolor/48x48/apps/com.wqzorvane.PLVManagerTQN.png \
  share/icons/hicolor/256x256/apps/com.wqzorvane.PLVManagerTQN.png share/doc/plv-manager-tqn/copyright; do
  [ -f "$root/usr/$f" ] || fail "missing /usr/$f"
done
[ -z "$(find "$root/usr/share/plv-manager-tqn" -name CMakeFiles -o -name '*.cmake' -o -name 'plv_stock*')" ] ||
  fail "build files shipped with the content"

# A fresh account, started in an empty folder: the installed content is found beside the binary.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
export XDG_CACHE_HOME=$tmp/home/.cache XDG_RUNTIME_DIR=$tmp/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$tmp/elsewhere"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$tmp/elsewhere"
settings=$("$plv" settings show --json)
grep -q "\"ProgDir\": \"$root/usr/share/plv-manager-tqn\"" <<<"$settings" ||
  fail "the installed content is not the program folder"
"$plv" site create Tower >/dev/null
"$plv" site add-group Tower Lobby >/dev/null
"$plv" card lantern Tower Lobby 0 --to "$tmp/card.img" --size 64 >/dev/null 2>"$tmp/card.err" ||
  { cat "$tmp/card.err" >&2; fail "card write from the installed content"; }
listing=$("$plv" card list "$tmp/card.img")
grep -qi 'SETUP.CFG' <<<"$listing" || fail "the card holds no SETUP.CFG"
[ -z "$(ls -A "$tmp/elsewhere")" ] || fail "plv wrote into the working folder"

desktop-file-validate "$root/usr/share/applications/com.wqzorvane.PLVManagerTQN.desktop" ||
  fail "desktop entry"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/com.wqzorvane.PLVManagerTQN.metainfo.xml" ||
  fail "AppStream metadata"
man --warnings -l "$root/usr/share/man/man1/plv.1.gz" >/dev/null 2>"$tmp/man.err" || true
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "manual page warnings"; }
echo "package test passed: $deb"
