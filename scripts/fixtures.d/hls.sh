#!/usr/bin/env bash
# HTTP Live Streaming fixtures made by ffmpeg from one sox signal: on-demand playlists of
# transport-stream segments (MP3 and AAC), of bare MP3 and ADTS segments (the segment muxer),
# AES-128 encrypted ones (with an explicit IV, and with the sequence-number IV starting at
# segment 7), one file with byte ranges; with ffmpeg's decodes of each as raw 16-bit samples.
set -euo pipefail
out="${1:?usage: hls.sh DIR}/hls"
mkdir -p "$out"
cd "$out"
for tool in sox ffmpeg; do
  command -v "$tool" >/dev/null 2>&1 || { echo "hls fixtures: $tool not installed, skipped" >&2; exit 0; }
done
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
# hls NAME ENCODER-AND-MUXER-OPTIONS...: NAME/index.m3u8 and NAME/ref.s16
hls() {
  local name="$1"; shift
  [ -s "$name/ref.s16" ] && return
  rm -rf "$name" && mkdir -p "$name"
  ( cd "$name" && "$@" )
  ff -allowed_extensions ALL -i "$name/index.m3u8" -f s16le "$name/ref.s16"
}
[ -s src.wav ] || sox -n -r 44100 -c 2 -b 16 src.wav synth 9 sine 200-2000 sine 700-300 vol 0.45
src=../src.wav
hls ts_mp3 ff -i $src -c:a libmp3lame -b:a 128k -f hls -hls_time 2 -hls_playlist_type vod \
  -hls_segment_filename 'seg%d.ts' index.m3u8
hls ts_aac ff -i $src -c:a aac -b:a 128k -f hls -hls_time 2 -hls_playlist_type vod \
  -hls_segment_filename 'seg%d.ts' index.m3u8
hls bare_mp3 ff -i $src -c:a libmp3lame -b:a 128k -f segment -segment_time 2 -segment_format mp3 \
  -segment_format_options id3v2_version=0:write_xing=0 \
  -segment_list index.m3u8 -segment_list_type m3u8 'seg%d.mp3'
hls bare_aac ff -i $src -c:a aac -b:a 128k -f segment -segment_time 2 -segment_format adts \
  -segment_list index.m3u8 -segment_list_type m3u8 'seg%d.aac'
# the key is made up here: sixteen bytes counting 1 to 16
enc() {  # enc NAME KEYINFO-IV-LINE START-NUMBER
  local name="$1" ivline="$2" start="$3"
  [ -s "$name/ref.s16" ] && return
  rm -rf "$name" && mkdir -p "$name"
  ( cd "$name"
    printf '\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020' > key.bin
    printf 'key.bin\nkey.bin\n%s' "$ivline" > keyinfo
    ff -i $src -c:a libmp3lame -b:a 128k -f hls -hls_time 2 -hls_playlist_type vod -hls_key_info_file keyinfo \
      -start_number "$start" -hls_segment_filename 'seg%d.ts' index.m3u8 )
  ff -allowed_extensions ALL -i "$name/index.m3u8" -f s16le "$name/ref.s16"
}
enc enc_iv '00112233445566778899aabbccddeeff' 0
enc enc_seq '' 7
# ffmpeg names the sequence-number IV in the playlist: without it the reader must derive it
sed -i 's/,IV=0x[0-9a-fA-F]*//' enc_seq/index.m3u8
hls single ff -i $src -c:a libmp3lame -b:a 128k -f hls -hls_time 2 -hls_playlist_type vod \
  -hls_flags single_file -hls_segment_filename 'all.ts' index.m3u8
