#!/usr/bin/env bash
# A chained Ogg FLAC file (two logical streams, one after the other, each with its own TITLE)
# for the engine's tag refresh at the change of stream.
set -euo pipefail
out="$1/engine"
mkdir -p "$out"
cd "$out"
command -v flac >/dev/null 2>&1 && command -v sox >/dev/null 2>&1 || { echo "engine fixtures: flac/sox missing, skipped" >&2; exit 0; }
if [ ! -s chained.oga ]; then
  sox -q -D -n -r 8000 -c 2 -b 16 first.wav synth 1 sine 440 vol 0.3
  sox -q -D -n -r 8000 -c 2 -b 16 second.wav synth 1 sine 660 vol 0.3
  flac --silent -f --ogg --serial-number=1 -T TITLE=First -o first.oga first.wav
  flac --silent -f --ogg --serial-number=2 -T TITLE=Second -o second.oga second.wav
  cat first.oga second.oga > chained.oga.part && mv chained.oga.part chained.oga
  rm -f first.wav second.wav first.oga second.oga
fi
