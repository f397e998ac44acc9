#!/usr/bin/env bash
# Builds the ASan+UBSan flavour and runs every test, then the TSan flavour and
# runs the threaded tests (test suites whose name contains "Threaded").
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tarvex-ccache}
export CCACHE_NOHASHDIR=1

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=address \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" > /dev/null
cmake --build build/asan -j "$JOBS"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=thread \
      -DTVX_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" > /dev/null
cmake --build build/tsan -j "$JOBS" --target EngineCoreTests ClientCoreTests tvqpack

echo "== threaded tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1" ./build/tsan/tests/EngineCoreTests --gtest_filter='*Threaded*' --gtest_brief=1
TSAN_OPTIONS="halt_on_error=1" ./build/tsan/tests/ClientCoreTests --gtest_filter='*Threaded*' --gtest_brief=1

echo "== all tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cd build/asan && ctest --output-on-failure -j "$JOBS"
