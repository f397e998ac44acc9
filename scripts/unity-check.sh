#!/usr/bin/env bash
# Compiles (parse only) every source folder of the sanitizer build as a single
# unity batch, so that two files of a folder that would collide in some batch
# (same name in an anonymous namespace, a leaking `using namespace`, a macro)
# are reported now, whatever batches today's file list makes.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export CCACHE_DISABLE=1

cmake -S . -B build/unity-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=address \
      -DTVX_UNITY=ON -DTVX_UNITY_CHECK=ON > /dev/null
mapfile -t batches < <(ninja -C build/unity-check -t targets all | grep -oE '^[^:]+/unity/[^:]+\.o')
if ninja -C build/unity-check -k 0 -j "$JOBS" "${batches[@]}" > build/unity-check/check.log 2>&1; then
    echo "unity-check: ${#batches[@]} folders compile as one batch each"
else
    grep -E 'error:|note: .*previous|previously' build/unity-check/check.log | sed "s|$PWD/||" | sort -u
    echo "unity-check: collisions above (full log: build/unity-check/check.log)"
    exit 1
fi
