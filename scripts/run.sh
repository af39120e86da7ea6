#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --run
cmake --preset release >/dev/null
cmake --build build/release --target talvento
exec build/release/talvento "$@"
