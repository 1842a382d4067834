#!/usr/bin/env bash
# WavPack fixtures made by the wavpack tool from sox signals, with their sources and wvunpack's
# decodes as raw little-endian samples, for the WavPack add-on:
#   st16 / st24 / u8   lossless 16-bit, 24-bit and 8-bit stereo
#   fl32               lossless 32-bit float
#   hy.wv + hy.wvc     hybrid at 256 kbit/s with its correction file; hylossy.raw is wvunpack's
#                      decode of hy.wv alone
#   long.wv            12 s of 16-bit stereo, for seeks and downloads
#   dsd64.wv           DSD from the DSD fixtures' tone64.dsf (when that exists)
set -euo pipefail
out="${1:?usage: wavpack.sh DIR}/wavpack"
mkdir -p "$out"
cd "$out"
for tool in sox wavpack wvunpack; do
  command -v "$tool" >/dev/null 2>&1 || { echo "wavpack fixtures: $tool not installed, skipped" >&2; exit 0; }
done
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
source_and_ref() {  # name: name.wv from name.wav, name.src (the WAV's samples) and name.raw (wvunpack's)
  make "$1.wv" wavpack -q -y "${@:2}" "$1.wav" -o "$1.wv"
  make "$1.src" sox "$1.wav" -t raw "$1.src"
  make "$1.raw" wvunpack -q -y --raw "$1.wv" -o "$1.raw"
}
make st16.wav sox -n -r 44100 -c 2 -b 16 st16.wav synth 3 sine 300-3000 sine 500 vol 0.5
source_and_ref st16
make st24.wav sox -n -r 48000 -c 2 -b 24 st24.wav synth 2 sine 200-5000 pinknoise vol 0.6
source_and_ref st24
make u8.wav sox -n -r 22050 -c 2 -b 8 -e unsigned-integer u8.wav synth 2 sine 440 sine 660 vol 0.7
source_and_ref u8
make fl32.wav sox -n -r 44100 -c 2 -b 32 -e floating-point fl32.wav synth 2 sine 100-8000 sine 700 vol 0.8
source_and_ref fl32
make hy.wav sox -n -r 44100 -c 2 -b 16 hy.wav synth 3 sine 200-6000 pinknoise vol 0.5
make hy.wv wavpack -q -y -b256 -c hy.wav -o hy.wv
make hy.src sox hy.wav -t raw hy.src
if [ ! -s hylossy.raw ]; then
  mkdir -p lossy && cp hy.wv lossy/hy.wv
  wvunpack -q -y --raw lossy/hy.wv -o hylossy.raw
  rm -rf lossy
fi
make long.wav sox -n -r 44100 -c 2 -b 16 long.wav synth 12 sine 200-900 sine 1200-300 vol 0.4
source_and_ref long
if [ -s ../dsd/tone64.dsf ]; then
  make dsd64.wv wavpack -q -y ../dsd/tone64.dsf -o dsd64.wv
fi
rm -f st16.wav st24.wav u8.wav fl32.wav hy.wav long.wav
