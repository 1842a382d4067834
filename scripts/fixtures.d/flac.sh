#!/usr/bin/env bash
# A FLAC file made by the reference encoder (the way the interop peer's library is made) and
# its source PCM as raw signed 16-bit little-endian samples, for the FLAC add-on's tests.
set -euo pipefail
out="$1/flac"
mkdir -p "$out"
cd "$out"
command -v flac >/dev/null 2>&1 && command -v sox >/dev/null 2>&1 || { echo "flac fixtures: flac/sox missing, skipped" >&2; exit 0; }
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
make tone.wav sox -q -n -r 44100 -c 2 -b 16 tone.wav synth 2 sine 523 vol 0.3
make tone.flac flac --silent -f -o tone.flac -T TITLE=Noon tone.wav
make tone.raw sox tone.wav -t raw -e signed -b 16 -L tone.raw
