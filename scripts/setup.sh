#!/usr/bin/env bash
# Installs, only when missing, every Debian package the project needs to build,
# test, fuzz and run. Safe to run repeatedly; needs root (or sudo) on first use.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libogg-dev libvorbis-dev libtheora-dev
  libode-dev libopenal-dev libalut-dev libsdl2-dev libxkbcommon-dev libx11-dev xdotool
  libluajit-5.1-dev luajit libucl-dev
  xvfb python3 python3-pil python3-numpy imagemagick libjpeg-turbo-progs
  libclang-rt-14-dev libxml2-utils libpugixml-dev vorbis-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
