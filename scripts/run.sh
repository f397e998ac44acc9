#!/usr/bin/env bash
# Builds and runs the player on the bundled demo content.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The player is not built yet: there is nothing to run." >&2
exit 1
