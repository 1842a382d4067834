#!/usr/bin/env bash
# Monkey's Audio fixtures made by the Java encoder (jmac) from sox signals, with their sources as
# raw little-endian samples (name.src), for the Monkey's Audio add-on:
#   st16     16-bit stereo, normal compression
#   st24     24-bit stereo, high compression
#   u8       8-bit (unsigned) stereo, fast compression
#   mono     16-bit mono, extra high compression
#   insane   16-bit stereo, insane compression
#   long     12 s of 16-bit stereo, for seeks
# The encoder reads only plain PCM WAV headers (sox's wavpcm type) and writes no 32-bit files.
set -euo pipefail
out="${1:?usage: ape.sh DIR}/ape"
mkdir -p "$out"
cd "$out"
for tool in sox jmac java; do
  command -v "$tool" >/dev/null 2>&1 || { echo "monkey's audio fixtures: $tool not installed, skipped" >&2; exit 0; }
done
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
encode() {  # name, level, "sample format options", sox effects...: name.ape and name.src
  local name="$1" level="$2" format="$3"; shift 3
  if [ ! -s "$name.ape" ] || [ ! -s "$name.src" ]; then
    # shellcheck disable=SC2086
    sox -n $format -t wavpcm "$name.wav" "$@"
    sox "$name.wav" -t raw "$name.src"
    rm -f "$name.ape"
    jmac "c$level" "$name.wav" "$name.ape" >/dev/null
    [ -s "$name.ape" ] || { echo "monkey's audio fixtures: jmac wrote no $name.ape" >&2; exit 1; }
    rm -f "$name.wav"
  fi
}
encode st16 2 "-r 44100 -c 2 -b 16" synth 3 sine 300-3000 sine 500 vol 0.5
encode st24 3 "-r 48000 -c 2 -b 24" synth 2 sine 200-5000 pinknoise vol 0.6
encode u8 1 "-r 22050 -c 2 -b 8 -e unsigned-integer" synth 2 sine 440 sine 660 vol 0.7
encode mono 4 "-r 32000 -c 1 -b 16" synth 2 sine 100-4000 vol 0.7
encode insane 5 "-r 44100 -c 2 -b 16" synth 2 pinknoise sine 900 vol 0.5
encode long 2 "-r 44100 -c 2 -b 16" synth 12 sine 200-900 sine 1200-300 vol 0.4
