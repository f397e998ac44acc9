#!/usr/bin/env bash
# Builds the player (release flavour) and runs it windowed on the packs in
# build/release/Resources/ (the loading pack "TVQStartup.qvk", the options pack
# "TVQOptions.qvk" and a game pack); extra arguments go to the player.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-3}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tarvex-ccache}
export CCACHE_NOHASHDIR=1

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_SANITIZE=none \
      -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_BENCH=OFF > /dev/null
if ! cmake --build build/release -j "$JOBS" --target TVQEngine; then
  echo "The player could not be built." >&2
  exit 1
fi
mkdir -p build/release/Resources
if [ -d demo ]; then
  cp -u demo/*.qvk build/release/Resources/ 2>/dev/null || true
fi
exec build/release/bin/TVQEngine -f 0 "$@"
