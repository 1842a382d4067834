#!/usr/bin/env bash
# WAV, RF64, AIFF and AIFC files of one short signal in every sample layout the audio library's
# PCM reader takes, each with its float32 and s32 reference decoded by ffmpeg.
set -euo pipefail
out="$1/audiolib/pcm"
mkdir -p "$out"
cd "$out"
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
make src.wav sox -n -r 44100 -c 2 -b 24 src.wav synth 0.2 sine 440 sine 660 gain -3
make src4.wav sox -n -r 44100 -c 4 -b 24 src4.wav synth 0.1 sine 300 gain -6
make pcm_u8.wav sox src.wav -b 8 -e unsigned pcm_u8.wav
make pcm_s16.wav sox src.wav -b 16 pcm_s16.wav
make pcm_s24.wav sox src.wav -b 24 pcm_s24.wav
make pcm_s32.wav sox src.wav -b 32 pcm_s32.wav
make f32.wav sox src.wav -b 32 -e floating-point f32.wav
make f64.wav sox src.wav -b 64 -e floating-point f64.wav
make ext_s24_4ch.wav ffmpeg -v error -y -i src4.wav -c:a pcm_s24le ext_s24_4ch.wav
make rf64.wav ffmpeg -v error -y -i src.wav -c:a pcm_s16le -rf64 always rf64.wav
make aiff_s16.aiff sox src.wav -b 16 aiff_s16.aiff
make aiff_s8.aiff sox src.wav -b 8 aiff_s8.aiff
make aiff_s24.aiff sox src.wav -b 24 aiff_s24.aiff
make aifc_none.aifc sox src.wav -b 16 -t aifc aifc_none.aifc
make aifc_sowt.aiff ffmpeg -v error -y -i src.wav -c:a pcm_s16le -f aiff aifc_sowt.aiff
make aifc_fl32.aiff ffmpeg -v error -y -i src.wav -c:a pcm_f32be -f aiff aifc_fl32.aiff
for f in pcm_u8.wav pcm_s16.wav pcm_s24.wav pcm_s32.wav f32.wav f64.wav ext_s24_4ch.wav rf64.wav \
         aiff_s16.aiff aiff_s8.aiff aiff_s24.aiff aifc_none.aifc aifc_sowt.aiff aifc_fl32.aiff; do
  make "$f.f32" ffmpeg -v error -y -i "$f" -f f32le -c:a pcm_f32le "$f.f32"
  make "$f.s32" ffmpeg -v error -y -i "$f" -f s32le -c:a pcm_s32le "$f.s32"
done
make adpcm.wav ffmpeg -v error -y -i src.wav -c:a adpcm_ms adpcm.wav
