#!/usr/bin/env bash
# Ogg Vorbis fixtures made by oggenc from sox signals, with oggdec's 16-bit decode of each
# (raw signed 16-bit little-endian) for the core's Vorbis decoder; multichannel files with one
# tone per channel, in Ogg Vorbis and in FLAC; and a chained file of three songs.
set -euo pipefail
out="${1:?usage: vorbis.sh DIR}/vorbis"
mkdir -p "$out"
cd "$out"
for tool in sox oggenc oggdec flac; do
  command -v "$tool" >/dev/null 2>&1 || { echo "vorbis fixtures: $tool not installed, skipped" >&2; exit 0; }
done
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
ref() {  # name.ogg -> name.ref.raw
  make "$1.ref.raw" oggdec -Q -b 16 -e 0 -s 1 -R -o "$1.ref.raw" "$1.ogg"
}
# stereo 44.1 kHz (a different sweep in each channel, with noise) and mono 48 kHz
make st44.wav sox -n -r 44100 -c 2 -b 16 st44.wav synth 4 sine 200-3000 sine 3000-200 pinknoise vol 0.4
make st44.ogg oggenc -Q -q 4 -t "Stereo Sweep" -a "Fixture Band" -o st44.ogg st44.wav
ref st44
make mono48.wav sox -n -r 48000 -c 1 -b 16 mono48.wav synth 3 sine 150-5000 vol 0.5
make mono48.ogg oggenc -Q -q 2 -o mono48.ogg mono48.wav
ref mono48
make st48.wav sox -n -r 48000 -c 2 -b 16 st48.wav synth 3 sine 440 sine 1200 vol 0.5
make st48.ogg oggenc -Q -q 3 -o st48.ogg st48.wav
ref st48
# a longer file: its length comes from the last 64 KiB
make long.wav sox -n -r 44100 -c 2 -b 16 long.wav synth 40 sine 300-900 pinknoise vol 0.4
make long.ogg oggenc -Q -q 5 -o long.ogg long.wav
ref long
# one tone per channel, 5.1 and 7.1 in WAVE order: 300, 500, 700 Hz, 80 Hz in the LFE channel
# (the encoder keeps only low frequencies there), then 1100, 1300, ... Hz
make ch6-lfe.wav sox -n -r 48000 -c 6 -b 16 ch6-lfe.wav synth 1 sine 300 sine 500 sine 700 sine 80 sine 1100 sine 1300 vol 0.3
make ch8-lfe.wav sox -n -r 48000 -c 8 -b 16 ch8-lfe.wav synth 1 sine 300 sine 500 sine 700 sine 80 sine 1100 sine 1300 sine 1500 sine 1700 vol 0.3
for n in 6 8; do
  make "ch$n-lfe.ogg" oggenc -Q -q 5 -o "ch$n-lfe.ogg" "ch$n-lfe.wav"
  make "ch$n-lfe.flac" flac --silent -f --channel-map=none -o "ch$n-lfe.flac" "ch$n-lfe.wav" 2>/dev/null
done
# three songs of about 30 s each, one after the other in one file
for i in 1 2 3; do
  make "song$i.wav" sox -n -r 44100 -c 2 -b 16 "song$i.wav" synth $((26 + i)) sine $((200 * i)) pinknoise vol 0.4
  # a serial of its own: oggenc seeds it from the clock, and songs made in one second would share one
  make "song$i.ogg" oggenc -Q -q 5 -s $((7000 + i)) -t "Song $i" -o "song$i.ogg" "song$i.wav"
done
[ -s chained.ogg ] || cat song1.ogg song2.ogg song3.ogg > chained.ogg
rm -f song1.wav song2.wav song3.wav long.wav
