#!/usr/bin/env bash
# WavPack fixtures made by the wavpack tool from sox signals, with their sources and wvunpack's
# decodes as raw little-endian samples, for the WavPack add-on:
#   st16 / st24 / u8   lossless 16-bit, 24-bit and 8-bit stereo
#   st20               lossless 20-bit stereo in 3-byte samples (written here: sox writes no
#                      20-bit WAV), 1000 Hz left and 1500 Hz right at half scale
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
if { [ ! -s st20.wav ] || [ ! -s st20.src ]; } && command -v python3 >/dev/null 2>&1; then
python3 - <<'PY'
import math, struct
rate, n = 44100, 44100
frames = bytearray()
for i in range(n):
    for hz in (1000, 1500):
        v = int(round(0.5 * (1 << 19) * math.sin(2 * math.pi * hz * i / rate)))
        frames += struct.pack("<i", max(-(1 << 19), min((1 << 19) - 1, v)) << 4)[:3]
guid = struct.pack("<IHH", 1, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
fmt = struct.pack("<HHIIHHHHI", 0xFFFE, 2, rate, rate * 6, 6, 24, 22, 20, 3) + guid
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + bytes(frames)
open("st20.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
open("st20.src", "wb").write(bytes(frames))
PY
fi
if [ -s st20.wav ]; then  # sox reads no padded samples: the source's samples come from above
  make st20.wv wavpack -q -y st20.wav -o st20.wv
  make st20.raw wvunpack -q -y --raw st20.wv -o st20.raw
fi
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
rm -f st16.wav st20.wav st24.wav u8.wav fl32.wav hy.wav long.wav
