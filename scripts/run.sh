#!/usr/bin/env bash
# Builds the player (release flavour) and the bundled demo's packs (the demo
# game "Demo.qvk" and the start-up pack "TVQStartup.qvk", made by tvqcontent from
# demo/ into build/release/Resources/), then runs the player windowed on the
# demo; arguments go to the player instead (options, then a game pack).
# Without a display (DISPLAY and WAYLAND_DISPLAY unset) it runs the same under
# Xvfb for 5 s and saves the window as build/demo.png (scripts/demo-picture.sh;
# a stop or a failure leaves the last picture as it was).
# JOBS sets the parallel build jobs (default: the processor count, as for
# scripts/test.sh; make passes its own).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tarvex-ccache}
export CCACHE_NOHASHDIR=1

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_SANITIZE=none \
      -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_BENCH=OFF > /dev/null
if ! cmake --build build/release -j "$JOBS" --target TVQEngine ContentPacks; then
  echo "The player or the demo could not be built." >&2
  exit 1
fi
# Without arguments, the demo (the player would take any game of Resources/).
if [ $# -eq 0 ]; then
  set -- build/release/Resources/Demo.qvk
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/bin/TVQEngine -f 0 "$@"
fi

# In this process: a stop (Ctrl+C, or the SIGTERM make passes on to its
# command) reaches the picture's script, which stops the player and its X
# server at once and ends by the same signal.
echo "No display: the demo plays for 5 s under Xvfb (scripts/demo-picture.sh)."
exec bash scripts/demo-picture.sh build/demo.png build/release/bin/TVQEngine -f 0 "$@"
