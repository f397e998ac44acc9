# Entry points. `make test` sets up and runs every test; `make run` the player.
JOBS ?= $(shell nproc)
# The one job count of every build the scripts make (`make test`, `make run`).
export JOBS
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_DIR ?= $(HOME)/.cache/tarvex-ccache
export CCACHE_MAXSIZE ?= 5G
export CCACHE_NOHASHDIR := 1

.PHONY: setup test test-asan test-tsan unity-check bench fuzz run tools clean

setup:
	@bash scripts/setup.sh

# Set-up, ASan+UBSan build of everything, TSan build of the test binaries with
# threaded tests, the threaded tests under TSan, all tests; then the optimised
# build (RelWithDebInfo), all tests in it and every benchmark once in a random
# order; one timed line per phase.
test:
	@bash scripts/test.sh

# Each source folder compiled as one unity batch: finds names that two files of
# a folder both define, before a new file brings them into one batch.
unity-check: setup
	@bash scripts/unity-check.sh

# BENCH_ARGS go to the benchmark binary, e.g. a quick run in a random order:
#   make bench BENCH_ARGS="--benchmark_enable_random_interleaving=true --benchmark_min_time=0.05"
bench: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_SANITIZE=none -DTVX_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target TarvexBench
	./build/release/bench/TarvexBench $(BENCH_ARGS)

# Builds the libFuzzer targets; run one with e.g. build/fuzz/fuzz/fuzz_<name> fuzz/corpus/<name>
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)

run: setup
	@bash scripts/run.sh

# Every command of tools/ (the README's Tools table), in the release build
# `make run` makes, into build/release/bin/.
tools: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_SANITIZE=none \
	      -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_BENCH=OFF > /dev/null
	cmake --build build/release -j $(JOBS) --target Tools

clean:
	rm -rf build
