#!/usr/bin/env bash
# Tagged files made by ffmpeg for the audio library's tag readers (and seeds of its probe fuzz
# target): MP4 'ilst' items, APE v2 in WavPack, ID3v2 + ID3v1 around MP3, RIFF LIST INFO.
set -euo pipefail
out="$1/audiolib/tags"
mkdir -p "$out"
cd "$out"
command -v ffmpeg >/dev/null 2>&1 && command -v sox >/dev/null 2>&1 || { echo "tag fixtures: ffmpeg/sox missing, skipped" >&2; exit 0; }
make() {  # name, command...
  local name="$1"; shift
  [ -s "$name" ] || "$@"
}
meta=(-metadata title="Fixture Song" -metadata artist="Fixture Artist" -metadata track=3/12 -metadata disc=1/2)
make src.wav sox -n -r 44100 -c 2 -b 16 src.wav synth 0.3 sine 440
make song.m4a ffmpeg -v error -y -i src.wav -c:a aac -b:a 64k "${meta[@]}" song.m4a
make song.wv ffmpeg -v error -y -i src.wav -c:a wavpack "${meta[@]}" song.wv
make song.mp3 ffmpeg -v error -y -i src.wav -c:a libmp3lame -write_id3v1 1 "${meta[@]}" song.mp3
make song.wav ffmpeg -v error -y -i src.wav "${meta[@]}" song.wav
