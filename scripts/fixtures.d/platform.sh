#!/usr/bin/env bash
# Files for the platform decoders, made by ffmpeg from sox signals: AAC in M4A (with its
# priming edit) and ADTS (also behind 300 bytes of junk), Apple Lossless of 16 and 24 bits (16 also with its index in front),
# 5.1 AAC with one tone per channel, a 20 s M4A with its index in front for seeks and
# downloads, and WMA and MPEG-4 Opus files the platform must refuse; with ffmpeg's decodes
# and the sources as raw samples.
set -euo pipefail
out="${1:?usage: platform.sh DIR}/platform"
mkdir -p "$out"
cd "$out"
for tool in sox ffmpeg; do
  command -v "$tool" >/dev/null 2>&1 || { echo "platform fixtures: $tool not installed, skipped" >&2; exit 0; }
done
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
make st44.wav sox -n -r 44100 -c 2 -b 16 st44.wav synth 2.5 sine 200-3000 sine 500 vol 0.5
make st44.raw sox st44.wav -t raw -e signed -b 16 -L st44.raw
make aac.m4a ff -i st44.wav -c:a aac -b:a 128k aac.m4a
make aac.s16 ff -i aac.m4a -f s16le aac.s16
make aac.f32 ff -i aac.m4a -f f32le aac.f32
make adts.aac ff -i st44.wav -c:a aac -b:a 128k -f adts adts.aac
make adts.s16 ff -i adts.aac -f s16le adts.s16
[ -s junk300.aac ] || { head -c 300 /dev/zero | tr '\0' 'J'; cat adts.aac; } > junk300.aac
make alac16.m4a ff -i st44.wav -c:a alac alac16.m4a
make st24.wav sox -n -r 48000 -c 2 -b 24 st24.wav synth 1.5 sine 440 sine 660 vol 0.7
make st24.raw sox st24.wav -t raw -e signed -b 24 -L st24.raw
# with its index in front, as a file played while it downloads must have it
make alac16front.m4a ff -i st44.wav -c:a alac -movflags +faststart alac16front.m4a
make alac24.m4a ff -i st24.wav -c:a alac alac24.m4a
make ch6.wav sox -n -r 48000 -c 6 -b 16 ch6.wav synth 1 sine 300 sine 500 sine 700 sine 80 sine 1100 sine 1300 vol 0.3
make ch6.m4a ff -i ch6.wav -c:a aac -b:a 384k ch6.m4a
# tones only: AAC codes noise with a random generator that a seek does not repeat
make sweep20.wav sox -n -r 44100 -c 2 -b 16 sweep20.wav synth 20 sine 300-900 sine 1200-400 vol 0.4
make sweep20.m4a ff -i sweep20.wav -c:a aac -b:a 128k -movflags +faststart sweep20.m4a
make sweep20.s16 ff -i sweep20.m4a -f s16le sweep20.s16
make tone.wma ff -i st44.wav -c:a wmav2 tone.wma
make opus.mp4 ff -i st44.wav -c:a libopus opus.mp4
rm -f sweep20.wav ch6.wav
