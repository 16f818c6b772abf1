#!/usr/bin/env bash
# Builds the Debian packages from the finished build folder, unpacks them into a temporary root (no
# installation on the machine) and uses them as an installed program would be used: plv from the
# installed binaries folder, a card written from the installed content by a process started in
# an unrelated folder, the administrator's settings in etc/ taking the place of the shipped ones,
# the single-instance socket in the user's runtime folder, and the desktop entry and metadata
# through their validators.
set -euo pipefail
src=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

built=$(PLV_PACKAGE_LINTIAN=0 "$src/scripts/package.sh" --no-build "$build")
deb=$(grep -v '_all\.deb$' <<<"$built" | tail -n 1)
datadeb=$(grep '_all\.deb$' <<<"$built" | tail -n 1)
[ -f "$deb" ] || fail "no program package was built"
[ -f "$datadeb" ] || fail "no data package was built"
info=$(dpkg-deb --info "$deb")
grep -q '^ Depends: .*libqt6core6' <<<"$info" || fail "Depends lacks the Qt libraries"
grep -q '^ Depends: .*mtools' <<<"$info" || fail "Depends lacks mtools"
grep -q '^ Depends: .*libcurl4' <<<"$info" || fail "Depends lacks libcurl4 (loaded for FTP transfers)"
grep -q '^ Depends: .*plv-manager-tqn-data (= 2.09)' <<<"$info" || fail "Depends lacks the data package"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx '/etc/plv-manager-tqn/PLVManagerTQN.ini' ||
  fail "the administrator's settings are no conffile"
datainfo=$(dpkg-deb --info "$datadeb")
grep -q '^ Architecture: all' <<<"$datainfo" || fail "the data package is not Architecture: all"
# The whole content folder is in the data package and none of it in the program's.
[ -z "$(dpkg-deb -c "$deb" | grep -F ./usr/share/plv-manager-tqn/)" ] ||
  fail "the program package holds shipped content"
[ -z "$(dpkg-deb -c "$datadeb" | grep -vE ' \./usr/share/(plv-manager-tqn|doc/plv-manager-tqn-data)(/|$)| \./$| \./usr/$| \./usr/share/$| \./usr/share/doc/$')" ] ||
  fail "the data package holds more than the content"

# lintian knows no hardening fault of the binaries when they were built with dpkg-buildflags's
# flags (scripts/package.sh does so); a plain build folder is only checked for errors.
if command -v lintian >/dev/null; then
  tags=$(lintian -I --suppress-tags-from-file "$src/packaging/lintian-overrides-tags" "$deb" "$datadeb" 2>&1 || true)
  grep -q '^E:' <<<"$tags" && { echo "$tags" >&2; fail "lintian errors"; }
  if grep -q -- '-D_FORTIFY_SOURCE' "$build/CMakeCache.txt"; then
    grep -q 'hardening-' <<<"$tags" && { echo "$tags" >&2; fail "lintian hardening tags"; }
  fi
fi

root=$tmp/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$datadeb" "$root"
plv=$root/usr/bin/plv
[ -x "$plv" ] && [ -x "$root/usr/bin/PLV_Manager_TQN" ] || fail "binaries missing"
[ "$("$plv" --version)" = "plv 2.09" ] || fail "plv --version"
for f in share/plv-manager-tqn/PLVManagerTQN.ini "share/plv-manager-tqn/WQZ DATA/pilist1.abs" \
  share/man/man1/plv.1.gz share/man/man1/PLV_Manager_TQN.1.gz share/bash-completion/completions/plv \
  share/icons/hicolor/48x48/apps/com.wqzorvane.PLVManagerTQN.png \
  share/icons/hicolor/256x256/apps/com.wqzorvane.PLVManagerTQN.png share/doc/plv-manager-tqn/copyright \
  share/doc/plv-manager-tqn/README share/doc/plv-manager-tqn-data/copyright; do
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
grep -q 'run\.sh' "$root/usr/share/plv-manager-tqn/README" "$root/usr/share/doc/plv-manager-tqn/README" &&
  fail "the installed README speaks of ./run.sh"

# The administrator's settings in etc/ beside usr/ take the place of the shipped account; a value
# they leave out keeps the shipped one. A fresh account takes the account on its first start.
cat >"$root/etc/plv-manager-tqn/PLVManagerTQN.ini" <<'INI'
[FTP]
Host=ftp.override.test
User=site-admin@override.test
INI
export HOME=$tmp/home2 XDG_CONFIG_HOME=$tmp/home2/.config XDG_DATA_HOME=$tmp/home2/.local/share
export XDG_CACHE_HOME=$tmp/home2/.cache
mkdir -p "$HOME"
account=$("$plv" settings show --json)
grep -q '"FTPHost": "ftp.override.test"' <<<"$account" || { echo "$account" >&2; fail "the administrator's host is not used"; }
grep -q '"FTPUser": "site-admin@override.test"' <<<"$account" || fail "the administrator's user is not used"
shipped_dir=$(sed -n 's/^Dir=//p' "$root/usr/share/plv-manager-tqn/PLVManagerTQN.ini")
grep -q "\"FTPDir\": \"$shipped_dir\"" <<<"$account" || fail "the shipped folder was not kept"

# The program's single-instance socket is in the user's runtime folder.
"$root/usr/bin/PLV_Manager_TQN" >"$tmp/gui.log" 2>&1 &
gui=$!
for _ in $(seq 1 100); do
  [ -S "$XDG_RUNTIME_DIR/PLV_Manager_TQN" ] && break
  sleep 0.1
done
kill "$gui" 2>/dev/null || true
wait "$gui" 2>/dev/null || true
[ -S "$XDG_RUNTIME_DIR/PLV_Manager_TQN" ] || [ -n "$(find "$XDG_RUNTIME_DIR" -name PLV_Manager_TQN)" ] ||
  { cat "$tmp/gui.log" >&2; fail "no single-instance socket in XDG_RUNTIME_DIR"; }
[ -z "$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name "PLV_Manager_TQN-$(id -u)" -newer "$deb" 2>/dev/null)" ] ||
  fail "a single-instance socket in the shared temporary folder"

desktop-file-validate "$root/usr/share/applications/com.wqzorvane.PLVManagerTQN.desktop" ||
  fail "desktop entry"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/com.wqzorvane.PLVManagerTQN.metainfo.xml" ||
  fail "AppStream metadata"
man --warnings -l "$root/usr/share/man/man1/plv.1.gz" >/dev/null 2>"$tmp/man.err" || true
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "manual page warnings"; }
echo "package test passed: $deb"
