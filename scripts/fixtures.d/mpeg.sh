#!/usr/bin/env bash
# MPEG audio fixtures: Layer III files made by lame (-t: no information frame, and with it
# for the gapless and seeking cases), Layer II files made by ffmpeg, and the reference
# decodes of mpg123 (raw 16-bit native-endian, or 32-bit float) next to each file.
set -euo pipefail
out="${1:?usage: mpeg.sh DIR}/mpeg"
mkdir -p "$out"
cd "$out"

need() { command -v "$1" >/dev/null 2>&1 || { echo "mpeg fixtures: $1 not installed, skipped" >&2; exit 0; }; }
need sox
need lame
need mpg123
need ffmpeg

# Source signals: a tone sweep with noise (different in each channel), 6 s.
src() {  # src RATE CHANNELS SECONDS FILE
    [ -e "$4" ] && return
    if [ "$2" = 1 ]; then
        sox -n -r "$1" -c 1 -b 16 "$4" synth "$3" sine 100-$(( $1 * 2 / 5 )) pinknoise vol 0.45 remix 1 2>/dev/null
    else
        sox -n -r "$1" -c 2 -b 16 "$4" synth "$3" sine 100-$(( $1 * 2 / 5 )) pinknoise vol 0.45 2>/dev/null
    fi
}

# Layer III without information frame; reference = mpg123 --no-gapless.
l3() {  # l3 NAME RATE CHANNELS LAME-OPTIONS...
    local name=$1 rate=$2 ch=$3
    shift 3
    [ -e "$name.mp3" ] && [ -e "$name.ref.raw" ] && return
    src "$rate" "$ch" 6 "src_${rate}_${ch}.wav"
    lame --quiet -t "$@" "src_${rate}_${ch}.wav" "$name.mp3"
    mpg123 --no-gapless -q -s "$name.mp3" > "$name.ref.raw"
}
l3 l3_44100_js_v2 44100 2 -m j -V 2
l3 l3_44100_s_b128 44100 2 -m s -b 128
l3 l3_48000_js_b320 48000 2 -m j -b 320
l3 l3_32000_m_b64 32000 1 -m m -b 64
l3 l3_22050_js_b64 22050 2 -m j -b 64
l3 l3_24000_s_v0 24000 2 -m s -V 0
l3 l3_16000_m_v5 16000 1 -m m -V 5
l3 l3_11025_js_v7 11025 2 -m j -V 7
l3 l3_8000_m_b16 8000 1 -m m -b 16

# Float and mono-mix references for two of them.
[ -e l3_44100_js_v2.ref.f32 ] || mpg123 --no-gapless -q -e f32 -s l3_44100_js_v2.mp3 > l3_44100_js_v2.ref.f32
[ -e l3_22050_js_b64.ref.f32 ] || mpg123 --no-gapless -q -e f32 -s l3_22050_js_b64.mp3 > l3_22050_js_b64.ref.f32
[ -e l3_44100_s_b128.mono.raw ] || mpg123 --no-gapless -q -m -s l3_44100_s_b128.mp3 > l3_44100_s_b128.mono.raw

# Layer II by ffmpeg: high-rate, low-rate (both small tables) and MPEG-2 allocation tables.
l2() {  # l2 NAME RATE CHANNELS BITRATE
    [ -e "$1.mp2" ] && [ -e "$1.ref.raw" ] && return
    src "$2" "$3" 6 "src_$2_$3.wav"
    ffmpeg -loglevel error -y -i "src_$2_$3.wav" -c:a mp2 -b:a "$4" "$1.mp2"
    mpg123 --no-gapless -q -s "$1.mp2" > "$1.ref.raw"
}
l2 l2_44100_s_192k 44100 2 192k
l2 l2_48000_s_384k 48000 2 384k
l2 l2_48000_m_48k 48000 1 48k
l2 l2_32000_s_64k 32000 2 64k
l2 l2_22050_s_96k 22050 2 96k
l2 l2_16000_m_32k 16000 1 32k

# Gapless: lame with its information frame on a source of an odd length; reference =
# mpg123 with its default gapless decoding.
if [ ! -e gapless_44100.mp3 ] || [ ! -e gapless_44100.ref.raw ]; then
    src 44100 2 6 src_44100_2.wav
    sox src_44100_2.wav gapless_44100.wav trim 0 123457s
    lame --quiet -V 2 gapless_44100.wav gapless_44100.mp3
    mpg123 -q -s gapless_44100.mp3 > gapless_44100.ref.raw
fi
if [ ! -e gapless_22050_mono.mp3 ] || [ ! -e gapless_22050_mono.ref.raw ]; then
    src 22050 1 6 src_22050_1.wav
    sox src_22050_1.wav gapless_22050_mono.wav trim 0 54321s
    lame --quiet -b 64 gapless_22050_mono.wav gapless_22050_mono.mp3  # frames big enough for the information frame
    mpg123 -q -s gapless_22050_mono.mp3 > gapless_22050_mono.ref.raw
fi
# One sine cut in two parts (at a zero crossing, so that each part starts and ends
# smoothly), each encoded on its own: played back to back they must join.
if [ ! -e sine_b.mp3 ]; then
    sox -n -r 44100 -c 2 -b 16 sine_whole.wav synth 4 sine 441 vol 0.5 2>/dev/null
    sox sine_whole.wav sine_a.wav trim 0 77700s
    sox sine_whole.wav sine_b.wav trim 77700s
    lame --quiet -b 192 sine_a.wav sine_a.mp3
    lame --quiet -b 192 sine_b.wav sine_b.mp3
fi
# 70 s files for seeking: CBR with an Info frame, VBR with a Xing table of contents.
if [ ! -e long_cbr.mp3 ] || [ ! -e long_vbr.mp3 ]; then
    src 44100 2 10 src_44100_2_10s.wav
    sox src_44100_2_10s.wav long.wav repeat 6
    lame --quiet -b 128 long.wav long_cbr.mp3
    lame --quiet -V 4 long.wav long_vbr.mp3
    rm -f long.wav
fi
