#!/usr/bin/env bash
# Generates the larger test fixtures (audio files made by Debian's encoders) into DIR.
# Runs every scripts/fixtures.d/*.sh with DIR as its argument; each one skips files that
# already exist, so a second run costs almost nothing.
set -euo pipefail
out="${1:?usage: fixtures.sh DIR}"
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
shopt -s nullglob
for part in "$here"/fixtures.d/*.sh; do
  bash "$part" "$out"
done
