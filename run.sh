#!/usr/bin/env bash
# Installs what is missing, builds, and runs the intro in a window.
# Arguments are passed to the intro (see ./build/intro --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF -DINTRO_BENCH=OFF >/dev/null
cmake --build build
exec ./build/intro "$@"
