#!/bin/sh
# The codec libraries are loaded when a stream of theirs is first opened. Here each one in turn
# cannot be loaded (an empty file of its name comes first on the library path): decoding a file
# of its format must fail with the codec error and a message naming the library and the reason,
# and an MP3, which needs none of them, must still decode without mapping any. SoundTouch is
# loaded the same way with the first tempo stream: without it the tempo stream fails with the
# effect error, and a plain decode never maps it.
# Usage: MissingCodecLibrary.sh TONAL_DECODE FIXTURES
set -u
tool=$1
fixtures=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# library file | fixture | what the message says cannot be done
while IFS='|' read -r library fixture without; do
    rm -f "$dir"/lib*
    : >"$dir/$library"
    out=$(LD_LIBRARY_PATH="$dir" "$tool" "$fixtures/$fixture" 2>&1)
    rc=$?
    [ "$rc" -eq 1 ] || fail "$fixture without $library: exit code $rc, expected 1"
    echo "$out" | grep -q "cannot load $library: .*file too short, so $without" ||
        fail "$fixture without $library: no message naming the library and why: $out"
    echo "$out" | grep -q "(error 44)" || fail "$fixture without $library: not the codec error: $out"
done <<'CASES'
libwavpack.so.1|wavpack/fl32.wv|no WavPack stream can be decoded
libmpcdec.so.6|mpc/st44.mpc|no Musepack stream can be decoded
libopus.so.0|opus/long.opus|no Opus stream can be decoded
libopus.so.0|webm/opus.webm|no Opus stream can be decoded
libvorbis.so.0|webm/vorbis.ogg|no Vorbis stream can be decoded
libvorbis.so.0|webm/vorbis.mka|no Vorbis stream can be decoded
libogg.so.0|opus/long.opus|no Ogg stream
CASES

mp3=$(ls "$fixtures"/mpeg/*.mp3 | head -n 1)
rm -f "$dir"/lib*
: >"$dir/libSoundTouchDll.so.1"
out=$(LD_LIBRARY_PATH="$dir" "$tool" --tempo 25 "$mp3" 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "a tempo stream without libSoundTouchDll.so.1: exit code $rc, expected 1"
echo "$out" | grep -q "cannot load libSoundTouchDll.so.1: .*file too short, so no tempo stream can be made" ||
    fail "a tempo stream without libSoundTouchDll.so.1: no message naming the library and why: $out"
echo "$out" | grep -q "(error 34)" || fail "a tempo stream without libSoundTouchDll.so.1: not the effect error: $out"
out=$("$tool" --tempo 25 "$mp3" 2>&1) || fail "a tempo stream with SoundTouch in place failed: $out"

for library in libogg.so.0 libvorbis.so.0 libopus.so.0 libwavpack.so.1 libmpcdec.so.6 libSoundTouchDll.so.1; do
    : >"$dir/$library"
done
out=$(LD_LIBRARY_PATH="$dir" LD_DEBUG=files "$tool" "$mp3" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "$mp3 with the codec libraries missing: exit code $rc: $out"
if echo "$out" | grep -E "file=(libogg|libvorbis|libopus|libFLAC|libwavpack|libmpcdec|libSoundTouch)" >/dev/null; then
    fail "decoding $mp3 mapped a codec library or SoundTouch"
fi

[ "$failures" -eq 0 ]
