#!/usr/bin/env bash
# Musepack fixtures made by mpcenc from sox signals, with mpcdec's raw 16-bit decodes, for the
# Musepack add-on.
set -euo pipefail
out="${1:?usage: mpc.sh DIR}/mpc"
mkdir -p "$out"
cd "$out"
for tool in sox mpcenc mpcdec; do
  command -v "$tool" >/dev/null 2>&1 || { echo "musepack fixtures: $tool not installed, skipped" >&2; exit 0; }
done
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
make st44.wav sox -n -r 44100 -c 2 -b 16 st44.wav synth 3 sine 300-3000 sine 500 vol 0.5
make st44.mpc mpcenc --silent st44.wav st44.mpc
make st44.s16 mpcdec -r st44.mpc st44.s16
make long.wav sox -n -r 44100 -c 2 -b 16 long.wav synth 12 sine 200-900 sine 1200-300 vol 0.4
make long.mpc mpcenc --silent long.wav long.mpc
make long.s16 mpcdec -r long.mpc long.s16
rm -f st44.wav long.wav
