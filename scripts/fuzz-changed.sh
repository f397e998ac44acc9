#!/usr/bin/env bash
# Fuzzes what changed before it lands: builds the fuzz tree as `make fuzz` does,
# then runs every fuzz target that includes a header of a file changed since
# BASE (default: the last merge on main), the direct loaders first, JOBS at a
# time, each with its corpus for an equal share of FUZZ_BUDGET seconds of wall
# time (default 1200, never under FUZZ_MIN_SECONDS, default 60, a target).
# Exits 1 on a finding, after printing its target, kind and reproducer line;
# the closing table gives each target's seconds and runs.
#
# Usage: scripts/fuzz-changed.sh [BASE]
#   e.g. JOBS=3 scripts/fuzz-changed.sh main
# The rest of the options are described in scripts/fuzz_changed.py.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export JOBS

mkdir -p build
log=build/fuzz-changed-build.log
echo "fuzz-changed: building the fuzz tree (make fuzz, JOBS=$JOBS; log in $log)"
if ! make --no-print-directory fuzz JOBS="$JOBS" > "$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz-changed: the fuzz tree does not build"
    exit 2
fi
exec python3 scripts/fuzz_changed.py "$@"
