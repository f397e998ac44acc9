#!/usr/bin/env bash
# Checks that no engine include goes up a layer (scripts/layers.py), builds the
# ASan+UBSan flavour and the TSan flavour, runs the threaded tests (test names
# containing "Threaded") under TSan, then every test under ASan+UBSan; then
# builds the optimised flavour, runs every test in it and every benchmark once
# in a random order.
# Each phase prints one "== phase" line with its wall time, and the list of all
# of them ends the log, so a slow phase shows in every CI run.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tarvex-ccache}
export CCACHE_NOHASHDIR=1

PHASES=()
CURRENT=""
START_ALL=$SECONDS
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
# phase NAME COMMAND...: runs the command as one timed phase.
phase() {
    CURRENT=$1
    shift
    local start=$SECONDS
    "$@"
    local line
    line=$(printf '== phase %-16s %s' "$CURRENT" "$(minutes $((SECONDS - start)))")
    echo "$line"
    PHASES+=("$line")
    CURRENT=""
}
summary() {
    local status=$?
    echo "== phases (JOBS=$JOBS)"
    if [ ${#PHASES[@]} -gt 0 ]; then printf '%s\n' "${PHASES[@]}"; fi
    if [ -n "$CURRENT" ]; then echo "== phase $CURRENT FAILED"; fi
    echo "== total $(minutes $((SECONDS - START_ALL)))"
    exit $status
}
trap summary EXIT

configure() {
    bash scripts/setup.sh
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=address -DTVX_WERROR=ON \
          -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" > /dev/null
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=thread -DTVX_WERROR=ON \
          -DTVX_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" > /dev/null
}

# The test executables that hold threaded tests: one per area of tests/.
threaded_binaries() {
    local dir name
    for dir in tests/*/; do
        name=$(basename "$dir")
        [ "$name" = tools ] && name=Tools
        if grep -rqsE --include='*.cpp' '^\s*(TEST|TEST_F|TEST_P|TYPED_TEST)\([^)]*Threaded' "$dir"; then
            echo "${name}Tests"
        fi
    done
}
THREADED=()

tsan_build() {
    mapfile -t THREADED < <(threaded_binaries)
    # tvqpack: the tests make their packs with it.
    cmake --build build/tsan -j "$JOBS" --target "${THREADED[@]}" tvqpack
}

# Each binary runs in ctest's environment (build/tsan/tests/test.env) and is
# stopped after THREADED_TIMEOUT seconds; a failure or a hang prints the end of
# its log, which names the test that was running.
THREADED_TIMEOUT=${THREADED_TIMEOUT:-900}
threaded_tests() {
    local binary log status
    local -a test_env
    mapfile -t test_env < build/tsan/tests/test.env
    for binary in "${THREADED[@]}"; do
        log="build/tsan/tests/$binary.threaded.log"
        status=0
        env "${test_env[@]}" timeout -k 10 "$THREADED_TIMEOUT" "./build/tsan/tests/$binary" \
            --gtest_filter='*Threaded*' > "$log" 2>&1 || status=$?
        if [ "$status" -ne 0 ]; then
            tail -n 200 "$log"
            if [ "$status" -eq 124 ]; then echo "== $binary did not end within $THREADED_TIMEOUT s"; fi
            return "$status"
        fi
        echo "$binary: $(grep -E '^\[  PASSED  \]' "$log")"
    done
}

# The slow variants of tests (TVX_SLOW_TESTS=1) run here, once.
all_tests() {
    (cd build/asan && TVX_SLOW_TESTS=1 ctest --output-on-failure -j "$JOBS")
}

# The suite once more as users build the engine (RelWithDebInfo: -O2, no
# sanitizer), so that a fault only optimisation shows is caught; batched like
# the sanitizer flavours, which keeps a fresh machine's compile short.
optimised_build() {
    cmake -S . -B build/opt -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_SANITIZE=none -DTVX_WERROR=ON \
          -DTVX_UNITY=ON > /dev/null
    cmake --build build/opt -j "$JOBS"
}

optimised_tests() {
    (cd build/opt && ctest --output-on-failure -j "$JOBS")
}

# Every benchmark once, briefly, in a random order: none may depend on what
# another left behind (the binary also fails one that leaves the kernel up or a
# device current). The sides of the ratio rows with a goal take two turns each
# (A, B, A, B), not the three of `make bench`: the figures of so short a run
# mean nothing, and the turns of the slowest sides are most of the phase. A
# failure prints the benchmarks that reported an error and the end of the log.
BENCH_MIN_TIME=${BENCH_MIN_TIME:-0.01}
benchmarks_any_order() {
    local log=build/opt/bench/any-order.log status=0
    ./build/opt/bench/TarvexBench --benchmark_enable_random_interleaving=true \
        --benchmark_min_time="$BENCH_MIN_TIME" --tvx_ratio_rounds=2 > "$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        grep -E 'ERROR OCCURRED|^BM_[^ ]+ left ' "$log" || true
        tail -n 40 "$log"
        return "$status"
    fi
    echo "TarvexBench: $(grep -cE '^BM_[^ ]+ +[0-9.]+ (ns|us|ms|s) ' "$log") benchmarks, in a random order"
}

phase set-up configure
phase layers python3 scripts/layers.py
phase "ASan build" cmake --build build/asan -j "$JOBS"
phase "TSan build" tsan_build
phase "threaded tests" threaded_tests
phase "all tests" all_tests
phase "optimised build" optimised_build
phase "optimised tests" optimised_tests
phase "any-order bench" benchmarks_any_order
