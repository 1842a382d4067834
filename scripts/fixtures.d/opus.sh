#!/usr/bin/env bash
# Ogg Opus fixtures made by opusenc from sox signals, with opusdec's decodes at 48 kHz (raw
# float32, and 16-bit without dither) for the Opus add-on; 5.1 and 7.1 files with one tone per
# channel; and a chained file of two songs.
set -euo pipefail
out="${1:?usage: opus.sh DIR}/opus"
mkdir -p "$out"
cd "$out"
for tool in sox opusenc opusdec; do
  command -v "$tool" >/dev/null 2>&1 || { echo "opus fixtures: $tool not installed, skipped" >&2; exit 0; }
done
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
refs() {  # name: name.f32 and name.s16 from name.opus
  make "$1.f32" opusdec --quiet --rate 48000 --float "$1.opus" "$1.f32"
  make "$1.s16" opusdec --quiet --rate 48000 --no-dither "$1.opus" "$1.s16"
}
make st48.wav sox -n -r 48000 -c 2 -b 16 st48.wav synth 3 sine 200-3000 sine 3000-200 pinknoise vol 0.4
make st48.opus opusenc --quiet --title "Opus Sweep" --artist "Fixture Band" st48.wav st48.opus
refs st48
make mono44.wav sox -n -r 44100 -c 1 -b 16 mono44.wav synth 2 sine 150-5000 vol 0.5
make mono44.opus opusenc --quiet mono44.wav mono44.opus
refs mono44
make long.wav sox -n -r 48000 -c 2 -b 16 long.wav synth 20 sine 300-900 pinknoise vol 0.4
make long.opus opusenc --quiet --bitrate 96 long.wav long.opus
refs long
# one tone per channel in WAVE order, 80 Hz in the LFE channel
make ch6-lfe.wav sox -n -r 48000 -c 6 -b 16 ch6-lfe.wav synth 1 sine 300 sine 500 sine 700 sine 80 sine 1100 sine 1300 vol 0.3
make ch8-lfe.wav sox -n -r 48000 -c 8 -b 16 ch8-lfe.wav synth 1 sine 300 sine 500 sine 700 sine 80 sine 1100 sine 1300 sine 1500 sine 1700 vol 0.3
make ch6-lfe.opus opusenc --quiet --bitrate 256 ch6-lfe.wav ch6-lfe.opus
make ch8-lfe.opus opusenc --quiet --bitrate 320 ch8-lfe.wav ch8-lfe.opus
# two songs one after the other
for i in 1 2; do
  make "song$i.wav" sox -n -r 48000 -c 2 -b 16 "song$i.wav" synth $((4 + i)) sine $((300 * i)) pinknoise vol 0.4
  make "song$i.opus" opusenc --quiet --title "Song $i" "song$i.wav" "song$i.opus"
done
[ -s chained.opus ] || cat song1.opus song2.opus > chained.opus
rm -f song1.wav song2.wav long.wav
