#!/usr/bin/env bash
# Sets up and builds (optimised) the Tonaric player, then runs the demo (scripts/demo.sh): a
# local supysonic server with a generated library, added as the player's server, one album
# played through a link. With arguments, runs the player itself with them instead;
# `widgets ARGS` runs the widget extension (tonaric-widgets) with them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ $# -gt 0 ] && [ -x build/release/app/tonaric ]; then
  # A command to a built player answers at once: the tree is only brought up to date, quietly
  # (its output is shown when that fails).
  if ! log="$(cmake --build build/release -j "$(nproc)" 2>&1)"; then
    printf '%s\n' "$log" >&2
    exit 1
  fi
else
  bash scripts/setup.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTONARIC_BUILD_TESTS=OFF -DTONARIC_BUILD_BENCH=OFF >/dev/null
  cmake --build build/release -j "$(nproc)"
fi
[ $# -eq 0 ] && exec bash scripts/demo.sh build/release/app/tonaric
# While the demo runs, its player is the one the commands reach (unless a home is given).
demo="${TONARIC_DEMO_DIR:-$root/build/demo}"
if [ -z "${TONARIC_HOME:-}" ] && [ -S "$demo/run/tonaric.sock" ]; then
  export TONARIC_HOME="$demo/home" XDG_RUNTIME_DIR="$demo/run"
fi
# The widget extension reads the same data folder as the player: while the demo runs, the
# demo's, not the user's own.
if [ "$1" = widgets ]; then
  shift
  exec build/release/src/WidgetsExtension/tonaric-widgets "$@"
fi
exec build/release/app/tonaric "$@"
