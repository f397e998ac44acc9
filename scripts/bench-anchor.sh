#!/usr/bin/env bash
# The outside anchor of the moving-object frame: the same work in another
# engine, Godot 3, timed round by round beside BM_GameFrameMovingAIObjects/N,
# so that whatever the machine does during a round falls on both sides.
# Godot runs as its release run-time (Debian's godot3-runner, the build games
# ship with), not as the editor's build (godot3), whose debug checks and
# script debugger hooks would slow Godot's side: each round prints the build
# Godot reports it ran (debug_build=, from OS.is_debug_build()).
#
# The work: N objects whose script, every frame, turns its own object about
# its Y axis by an angle it keeps (the i-th object's starts at 1 + i mod 7
# degrees and grows by one each frame), then moves it 0.01 along its own Z
# axis: every object turns by an angle of its own that changes from frame to
# frame, as in a game. Godot's side (bench/anchor/: N Spatial nodes whose
# _process does rotate_y, translate and keeps the next angle in a member)
# times its scripts' process pass alone, between a clock node
# before the movers and one after them: no physics, drawing or frame
# bookkeeping. The engine's side is what BM_GameFrameMovingAIObjects/N times:
# Kernel::RunOneFrame of a game whose scene holds the N objects, nothing
# drawn, which besides the handlers' pass holds the rest of the frame (the
# scene's update of the objects, messages, HUD, sound listener): the engine
# side counts more than Godot's, never less. Both run warm (the engine's
# first frame and Godot's first frames untimed) and report the mean time of
# a frame's pass over the same frame counts as the benchmark's (2000, 200
# and 20 at 1k, 10k and 100k); the engine's side repeats its count until it
# spans about the wall time Godot's timed passes did (a second or more).
#
# Usage: scripts/bench-anchor.sh [ROUNDS]   (default 5; sizes from
# ANCHOR_SIZES, default "1000 10000 100000"). Installs godot3-runner when
# missing (needs root or sudo), builds TarvexBench in build/release as `make
# bench` does, runs Godot under an Xvfb of its own with GLES2, and prints one
# line per size and round (Godot's pass, the engine's frame, their ratio: how
# many times faster the engine is, Godot's debug_build, the one-minute load),
# then per size the medians and the range of the ratios, with the load
# average at the start and at the end. Exits non-zero when either side fails
# or Godot's movers did not all take their steps.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-5}
SIZES=${ANCHOR_SIZES:-"1000 10000 100000"}
JOBS=${JOBS:-$(nproc)}
case "$ROUNDS" in '' | *[!0-9]* | 0) echo "usage: $0 [ROUNDS]" >&2; exit 2 ;; esac

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tarvex-ccache}
export CCACHE_NOHASHDIR=1

# The timed frames of BM_GameFrameMovingAIObjects/N, and Godot's untimed ones before its timed.
frames_for() { case "$1" in 1000) echo 2000 ;; 10000) echo 200 ;; 100000) echo 20 ;; *) echo 200 ;; esac; }
warmup_for() { local f; f=$(frames_for "$1"); echo $((f / 10 > 10 ? f / 10 : 10)); }

GODOT=godot3-runner
if ! command -v "$GODOT" > /dev/null; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    echo "bench-anchor: installing $GODOT"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q > /dev/null
    $SUDO apt-get install -y -q "$GODOT" > /dev/null
fi
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVX_SANITIZE=none -DTVX_BUILD_TESTS=OFF > /dev/null
cmake --build build/release -j "$JOBS" --target TarvexBench > /dev/null
BENCH=$PWD/build/release/bench/TarvexBench

WORK=$(mktemp -d /tmp/tvx-bench-anchor-XXXXXX)
XVFB_PID=""
cleanup() {
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2> /dev/null || true; wait "$XVFB_PID" 2> /dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# Godot's project, copied: Godot writes beside it as it runs.
cp -r bench/anchor "$WORK/project"
# Godot's home, so that its settings and caches stay out of the user's.
mkdir -p "$WORK/home"

# An Xvfb of our own, on the first free display from :90.
DISPLAY_NUMBER=""
for n in $(seq 90 150); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then DISPLAY_NUMBER=$n; break; fi
done
if [ -z "$DISPLAY_NUMBER" ]; then echo "bench-anchor: no free X display" >&2; exit 1; fi
Xvfb ":$DISPLAY_NUMBER" -screen 0 320x240x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
    if [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ]; then break; fi
    sleep 0.1
done
if [ ! -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ]; then
    echo "bench-anchor: Xvfb did not start" >&2
    cat "$WORK/xvfb.log" >&2
    exit 1
fi

# godot_pass N: Godot's mean pass in ms; notes the wall time its timed passes
# spanned in $WORK/span-N, for the engine's side of the size, and whether it
# ran a debug build (true or false, as Godot says) in $WORK/build-N.
godot_pass() {
    local n=$1 log="$WORK/godot-$1.log" line
    if ! HOME="$WORK/home" DISPLAY=":$DISPLAY_NUMBER" LANG=C.UTF-8 timeout 900 "$GODOT" --video-driver GLES2 \
        --audio-driver Dummy --path "$WORK/project" -- --nodes="$n" --frames="$(frames_for "$n")" \
        --warmup="$(warmup_for "$n")" > "$log" 2>&1; then
        echo "bench-anchor: Godot failed at $n nodes:" >&2
        tail -n 20 "$log" >&2
        return 1
    fi
    line=$(grep -E '^anchor ' "$log" | tail -n 1)
    case "$line" in
        *" moved=ok") ;;
        *) echo "bench-anchor: Godot at $n nodes: ${line:-no result}" >&2; tail -n 20 "$log" >&2; return 1 ;;
    esac
    sed -E 's/.* debug_build=([a-z]+) .*/\1/' <<< "$line" > "$WORK/build-$n"
    sed -E 's/.* span_ms=([0-9.]+) .*/\1/' <<< "$line" > "$WORK/span-$n"
    sed -E 's/.* pass_ms=([0-9.]+) .*/\1/' <<< "$line"
}
# engine_frame N: BM_GameFrameMovingAIObjects/N's mean time per frame in ms,
# over repetitions of the benchmark that together span about as much wall time
# as Godot's timed passes of the size last did (a second at least). The
# machine's speed can change for a tenth of a second to seconds at a time:
# Godot's mean spreads over a second or more of it, and so must the engine's,
# or a round would set one phase of the machine against a blend of them.
engine_frame() {
    local n=$1 json="$WORK/engine-$1.json" span=1000 reps
    if [ -s "$WORK/span-$n" ]; then span=$(cat "$WORK/span-$n"); fi
    # The benchmark's timed frames last about 0.2 s at every size.
    reps=$(python3 -c "import math; print(max(1, math.ceil(max($span, 1000.0) / 200.0)))")
    if ! "$BENCH" --benchmark_filter="^BM_GameFrameMovingAIObjects/$n(/|\$)" --benchmark_repetitions="$reps" \
        --benchmark_out="$json" --benchmark_out_format=json > "$WORK/engine-$n.log" 2>&1; then
        echo "bench-anchor: BM_GameFrameMovingAIObjects/$n failed:" >&2
        tail -n 20 "$WORK/engine-$n.log" >&2
        return 1
    fi
    python3 - "$json" << 'EOF'
import json, sys
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
# Every repetition times the same number of frames: the mean of their means.
print("%.4f" % (sum(r["real_time"] * scale[r["time_unit"]] for r in runs) / len(runs)))
EOF
}
echo "bench-anchor: $ROUNDS rounds at N = $SIZES; Godot $("$GODOT" --version 2> /dev/null | tail -n 1) ($GODOT, its release run-time), GLES2 on Xvfb :$DISPLAY_NUMBER"
echo "load average at the start: $(cat /proc/loadavg)"
RESULTS="$WORK/results"
: > "$RESULTS"
printf '%-6s %7s %12s %12s %7s %12s  %s\n' round N godot_ms engine_ms ratio debug_build load1
for round in $(seq "$ROUNDS"); do
    for n in $SIZES; do
        # Each side goes first in every other round.
        if [ $((round % 2)) -eq 1 ]; then
            g=$(godot_pass "$n")
            e=$(engine_frame "$n")
        else
            e=$(engine_frame "$n")
            g=$(godot_pass "$n")
        fi
        echo "$n $g $e" >> "$RESULTS"
        printf '%-6s %7s %12s %12s %7s %12s  %s\n' "$round" "$n" "$g" "$e" "$(python3 -c "print('%.2f' % ($g / $e))")" \
            "$(cat "$WORK/build-$n")" "$(cut -d' ' -f1 /proc/loadavg)"
    done
done
echo "load average at the end: $(cat /proc/loadavg)"
python3 - "$RESULTS" << 'EOF'
import statistics, sys
by_size = {}
for line in open(sys.argv[1]):
    n, g, e = line.split()
    by_size.setdefault(int(n), []).append((float(g), float(e)))
print("%7s %16s %16s %13s %15s" % ("N", "godot_ms median", "engine_ms median", "ratio median", "ratios min-max"))
for n, runs in sorted(by_size.items()):
    ratios = [g / e for g, e in runs]
    print("%7d %16.3f %16.3f %13.2f %10.2f-%.2f" % (n, statistics.median(g for g, _ in runs),
          statistics.median(e for _, e in runs), statistics.median(ratios), min(ratios), max(ratios)))
EOF
