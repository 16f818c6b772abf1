#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need (only what is missing).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-serialport-dev
  qt6-pdf-dev qt6-multimedia-dev libgl-dev
  libsqlite3-dev libzip-dev zlib1g-dev libcurl4-openssl-dev libstb-dev libpng-dev libssl-dev
  libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dosfstools mtools util-linux
  socat python3-pyftpdlib python3-openssl openssl pulseaudio
  dbus-daemon python3-dbus python3-gi
  xvfb xauth imagemagick poppler-utils libvips-dev
  dpkg-dev binutils lintian desktop-file-utils appstream man-db bash-completion
  strace clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
