#!/usr/bin/env bash
# Sets up, builds (optimised) and runs the Tonaric player. Arguments go to the player.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTONARIC_BUILD_TESTS=OFF -DTONARIC_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/app/tonaric "$@"
