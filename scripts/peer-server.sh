#!/usr/bin/env bash
# A real Subsonic-API server for interop tests: Debian's supysonic on 127.0.0.1, serving a
# small generated library (two artists, three albums, MP3/FLAC/Ogg Vorbis/Opus, a cover per album).
#
#   scripts/peer-server.sh start DIR [PORT] [USER]   PORT 0 or absent: a free port
#   scripts/peer-server.sh stop DIR
#
# start installs what is missing, makes the library (once per DIR), configures supysonic in
# DIR, starts its daemon and web server, waits until ping answers and writes DIR/peer.env:
#   PEER_URL=http://127.0.0.1:PORT/  PEER_USER=...  PEER_PASSWORD=...  (a fresh random one)
# stop ends the two processes that start launched (by their recorded process ids).
#
# With PEER_LIBRARY=long in the environment start makes another library instead: one artist
# ("Long Play") with one 12 s track in each of four albums, "Long MP3", "Long Opus",
# "Long WavPack" and "Long Musepack" (440, 523, 659 and 784 Hz), large enough that a player
# starts one before its download is through; one 4 s track in each of "Long Monkey" (Monkey's
# Audio), "Long AAC" and "Long ALAC" (both MP4) and "Long DSD" (DSF) (587, 698, 880 and 988 Hz);
# and "Long Hours", one 32 s MP3 track (330 Hz): long enough that playing it counts as a play
# the player reports to the server. (supysonic lists no WebM file: its tag reader knows no
# Matroska.)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cmd="${1:-}"
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [PORT] [USER]" >&2; exit 2; }
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
state="$dir/state"
# supysonic's own interpreter: a python3 earlier on PATH may not see its modules.
py=/usr/bin/python3

# Each of the two takes 2 to 3.5 s to end after it is told to (the daemon looks at its stop
# flag once a second, then ends its jukebox): that made the demo's Ctrl-C (and every interop
# fixture's stop) take 4 s and more. Both are told at once and get 1 s together; whatever is
# left then is killed. Nothing is lost by that: the library and the settings are on disk, and
# SQLite keeps its database whole through a kill.
stop_peer() {
  local pids=() name pidfile pid
  for name in server daemon; do
    pidfile="$state/$name.pid"
    [ -f "$pidfile" ] || continue
    pid="$(cat "$pidfile")"
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      pids+=("$pid")
    fi
    rm -f "$pidfile"
  done
  # A deadline by the clock: on a loaded machine twenty short sleeps take seconds.
  local deadline=$(( ${EPOCHREALTIME/./} + 1000000 ))
  while (( ${EPOCHREALTIME/./} < deadline )); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.05
  done
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  # A killed daemon leaves its socket behind, and the next daemon could not listen there.
  rm -f "$state/supysonic.sock"
}

install_missing() {
  local wanted=(supysonic python3-waitress sox lame flac vorbis-tools opus-tools id3v2 mpg123 curl wavpack musepack-tools
    ffmpeg libjmac-java)
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "peer-server: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# tone FILE.wav FREQUENCY: two seconds of a sine, 44.1 kHz stereo.
tone() { sox -q -n -r 44100 -c 2 -b 16 "$1" synth 2 sine "$2" vol 0.3; }

# dsf_tone FILE FREQUENCY SECONDS ARTIST ALBUM TITLE: a DSD64 stereo DSF of a sine at half
# modulation, tagged. No Debian tool writes DSD: a second-order sigma-delta loop makes one second
# (a whole number of periods), which is repeated.
dsf_tone() {
  "$py" - "$@" <<'PY'
import math, struct, sys
from mutagen.dsf import DSF
from mutagen.id3 import TALB, TDRC, TIT2, TPE1, TRCK
path, freq, seconds, artist, album, title = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), *sys.argv[4:7]
rate = 2822400
bits = bytearray(rate // 8)
i1 = i2 = 0.0
y = 1.0
w = 2 * math.pi * freq / rate
for n in range(rate):
    i1 += 0.5 * math.sin(w * n) - y
    i2 += i1 - y
    y = 1.0 if i2 >= 0 else -1.0
    if y > 0:
        bits[n >> 3] |= 1 << (n & 7)  # the first sample in time is the least significant bit
block = 4096
second = bytes(bits)
channel = second * seconds
data = bytearray()
for g in range(0, len(channel), block):
    part = channel[g:g + block]
    data += (part + b"\x00" * (block - len(part))) * 2
fmt = b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, 2, 2, rate, 1, rate * seconds, block, 0)
body = b"data" + struct.pack("<Q", 12 + len(data)) + data
with open(path, "wb") as f:
    f.write(b"DSD " + struct.pack("<QQQ", 28, 28 + len(fmt) + len(body), 0) + fmt + body)
tagged = DSF(path)
tagged.add_tags()
for frame in (TPE1(encoding=3, text=artist), TALB(encoding=3, text=album), TIT2(encoding=3, text=title),
              TRCK(encoding=3, text="1"), TDRC(encoding=3, text="2020")):
    tagged.tags.add(frame)
tagged.save()
PY
}

# ape_tags FILE ARTIST ALBUM TITLE: APEv2 tags on a Monkey's Audio file (its encoder writes none).
ape_tags() {
  "$py" - "$@" <<'PY'
import sys
from mutagen.monkeysaudio import MonkeysAudio
f = MonkeysAudio(sys.argv[1])
f.add_tags()
f.tags.update({"Artist": sys.argv[2], "Album": sys.argv[3], "Title": sys.argv[4], "Track": "1", "Year": "2020"})
f.save()
PY
}

make_long_library() {
  local music="$dir/music" tmp="$dir/tmp"
  [ "$(cat "$music/.complete" 2>/dev/null)" = "long 3" ] && return 0
  rm -rf "$music" "$tmp"
  local artist="$music/Long Play"
  mkdir -p "$tmp" "$artist/Long MP3" "$artist/Long Opus" "$artist/Long WavPack" "$artist/Long Musepack" "$artist/Long Hours" \
    "$artist/Long Monkey" "$artist/Long AAC" "$artist/Long ALAC" "$artist/Long DSD"
  local tones=(440 523 659 784 587 698 880)
  for i in 0 1 2 3; do sox -q -n -r 44100 -c 2 -b 16 "$tmp/$i.wav" synth 12 sine "${tones[$i]}" vol 0.3; done
  for i in 4 5 6; do sox -q -n -r 44100 -c 2 -b 16 "$tmp/$i.wav" synth 4 sine "${tones[$i]}" vol 0.3; done
  sox -q -n -r 44100 -c 2 -b 16 "$tmp/hours.wav" synth 32 sine 330 vol 0.3
  lame --quiet -b 320 "$tmp/0.wav" "$artist/Long MP3/01 Ebb.mp3"
  id3v2 -a "Long Play" -A "Long MP3" -t "Ebb" -T 1/1 -y 2020 -g 13 "$artist/Long MP3/01 Ebb.mp3"
  opusenc --quiet --bitrate 256 --artist "Long Play" --album "Long Opus" --title "Flow" --tracknumber 1 --date 2020 \
    "$tmp/1.wav" "$artist/Long Opus/01 Flow.opus"
  wavpack -q -y -w "Artist=Long Play" -w "Album=Long WavPack" -w "Title=Slack" -w "Track=1" -w "Year=2020" \
    "$tmp/2.wav" -o "$artist/Long WavPack/01 Slack.wv"
  mpcenc --silent --overwrite --artist "Long Play" --album "Long Musepack" --title "Eddy" --track 1 --year 2020 \
    "$tmp/3.wav" "$artist/Long Musepack/01 Eddy.mpc"
  # Monkey's Audio: the Java encoder reads plain PCM WAV headers only (sox's wavpcm type).
  sox -q "$tmp/4.wav" -t wavpcm "$tmp/4pcm.wav"
  jmac c2 "$tmp/4pcm.wav" "$artist/Long Monkey/01 Swell.ape" >/dev/null
  ape_tags "$artist/Long Monkey/01 Swell.ape" "Long Play" "Long Monkey" "Swell"
  mp4() {  # WAV, ALBUM, TITLE, codec options...
    local wav="$1" album="$2" title="$3"; shift 3
    ffmpeg -nostdin -loglevel error -y -i "$wav" "$@" -metadata artist="Long Play" -metadata album_artist="Long Play" \
      -metadata album="$album" -metadata title="$title" -metadata track=1 -metadata date=2020 \
      "$artist/$album/01 $title.m4a"
  }
  mp4 "$tmp/5.wav" "Long AAC" Current -c:a aac -b:a 192k
  mp4 "$tmp/6.wav" "Long ALAC" Rapids -c:a alac
  dsf_tone "$artist/Long DSD/01 Shoal.dsf" 988 4 "Long Play" "Long DSD" "Shoal"
  lame --quiet -b 128 "$tmp/hours.wav" "$artist/Long Hours/01 Tide.mp3"
  id3v2 -a "Long Play" -A "Long Hours" -t "Tide" -T 1/1 -y 2020 -g 13 "$artist/Long Hours/01 Tide.mp3"
  rm -rf "$tmp"
  echo "long 3" > "$music/.complete"
}

# What the completion mark of the small library says: a library an older version of this script
# made (without the covers, say) is made again.
library_version="small 2"

make_library() {
  [ "${PEER_LIBRARY:-}" = "long" ] && { make_long_library; return; }
  local music="$dir/music" tmp="$dir/tmp"
  [ "$(cat "$music/.complete" 2>/dev/null)" = "$library_version" ] && return 0
  rm -rf "$music" "$tmp"
  mkdir -p "$tmp" "$music/Aurora Lane/First Light" "$music/Aurora Lane/Second Wind" "$music/Basalt Quartet/Granite"

  local a="$music/Aurora Lane/First Light"
  tone "$tmp/1.wav" 440; tone "$tmp/2.wav" 494; tone "$tmp/3.wav" 523
  lame --quiet -b 128 "$tmp/1.wav" "$a/01 Dawn.mp3"
  id3v2 -a "Aurora Lane" -A "First Light" -t "Dawn" -T 1/3 -y 2021 -g 13 "$a/01 Dawn.mp3"
  lame --quiet -b 128 "$tmp/2.wav" "$a/02 Morning.mp3"
  id3v2 -a "Aurora Lane" -A "First Light" -t "Morning" -T 2/3 -y 2021 -g 13 "$a/02 Morning.mp3"
  flac --silent -o "$a/03 Noon.flac" -T ARTIST="Aurora Lane" -T ALBUM="First Light" -T TITLE="Noon" \
    -T TRACKNUMBER=3 -T DATE=2021 -T GENRE=Pop "$tmp/3.wav"
  "$py" -c 'import sys; from PIL import Image; Image.new("RGB", (320, 320), (180, 60, 40)).save(sys.argv[1], "JPEG")' \
    "$a/cover.jpg"

  local b="$music/Aurora Lane/Second Wind"
  tone "$tmp/4.wav" 587; tone "$tmp/5.wav" 659
  oggenc -Q -q 3 -a "Aurora Lane" -l "Second Wind" -t "Gust" -N 1 -d 2022 -G Pop -o "$b/01 Gust.ogg" "$tmp/4.wav"
  oggenc -Q -q 3 -a "Aurora Lane" -l "Second Wind" -t "Breeze" -N 2 -d 2022 -G Pop -o "$b/02 Breeze.ogg" "$tmp/5.wav"
  "$py" -c 'import sys; from PIL import Image; Image.new("RGB", (320, 320), (60, 140, 90)).save(sys.argv[1], "JPEG")' \
    "$b/cover.jpg"

  local c="$music/Basalt Quartet/Granite"
  tone "$tmp/6.wav" 698; tone "$tmp/7.wav" 784; tone "$tmp/8.wav" 880
  opusenc --quiet --artist "Basalt Quartet" --album "Granite" --title "Quarry" --tracknumber 1 --date 2019 \
    --genre Classical "$tmp/6.wav" "$c/01 Quarry.opus"
  flac --silent -o "$c/02 Strata.flac" -T ARTIST="Basalt Quartet" -T ALBUM="Granite" -T TITLE="Strata" \
    -T TRACKNUMBER=2 -T DATE=2019 -T GENRE=Classical "$tmp/7.wav"
  lame --quiet -b 160 "$tmp/8.wav" "$c/03 Bedrock.mp3"
  id3v2 -a "Basalt Quartet" -A "Granite" -t "Bedrock" -T 3/3 -y 2019 -g 32 "$c/03 Bedrock.mp3"
  "$py" -c 'import sys; from PIL import Image; Image.new("RGB", (320, 320), (70, 90, 150)).save(sys.argv[1], "JPEG")' \
    "$c/cover.jpg"

  rm -rf "$tmp"
  echo "$library_version" > "$music/.complete"
}

free_port() {
  "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

start_peer() {
  local port="${1:-0}" user="${2:-tonaric}"
  install_missing
  stop_peer
  make_library
  local password
  password="$("$py" -c 'import secrets; print(secrets.token_hex(12))')"

  rm -rf "$state" "$dir/cache"
  mkdir -p "$state" "$dir/cache"
  cat > "$dir/supysonic.conf" <<CONF
[base]
database_uri = sqlite:///$state/supysonic.db
follow_symlinks = no

[webapp]
cache_dir = $dir/cache
log_file = $state/supysonic.log
log_level = WARNING
mount_webui = off

[daemon]
socket = $state/supysonic.sock
run_watcher = no
log_file = $state/daemon.log
log_level = WARNING
# The jukebox plays each file in real time into nothing: no sound card is needed.
jukebox_command = ffmpeg -nostdin -loglevel quiet -re -ss %offset -i %path -f null -

[transcoding]
transcoder_mp3_mp3 = lame --quiet --mp3input -b %outrate %srcpath -
decoder_mp3 = mpg123 --quiet -w - %srcpath
decoder_ogg = oggdec -Q -o - %srcpath
decoder_flac = flac -d -c -s %srcpath
decoder_opus = opusdec --quiet %srcpath -
encoder_mp3 = lame --quiet -b %outrate - -
default_transcode_target = mp3
CONF

  cd "$dir"
  # A dead proxy: nothing the peer does may leave this machine.
  export HTTP_PROXY=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 \
    https_proxy=http://127.0.0.1:9 NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost
  supysonic-cli user add "$user" -p "$password" >/dev/null
  supysonic-cli user setroles -A -J "$user" >/dev/null
  supysonic-cli folder add Music "$dir/music" >/dev/null
  supysonic-cli folder scan --foreground Music >/dev/null

  setsid supysonic-daemon >"$state/daemon.out" 2>&1 < /dev/null &
  echo $! > "$state/daemon.pid"

  # A free port is only free until someone binds it: when another process takes the one
  # picked here before the server binds it, pick another and start again.
  local attempt chosen="$port"
  for attempt in 1 2 3 4 5; do
    [ "$chosen" = "0" ] && port="$(free_port)"
    setsid supysonic-server -S waitress -h 127.0.0.1 -p "$port" --threads 8 >"$state/server.out" 2>&1 < /dev/null &
    echo $! > "$state/server.pid"

    local url="http://127.0.0.1:$port/"
    for _ in $(seq 300); do
      if curl -s --noproxy '*' --max-time 2 -u "$user:$password" "${url}rest/ping.view?c=peer-server&v=1.10.2&f=json" \
          | grep -q '"status": *"ok"'; then
        # It holds the password: the owner's only.
        (umask 077 && printf 'PEER_URL=%s\nPEER_USER=%s\nPEER_PASSWORD=%s\n' "$url" "$user" "$password" > "$dir/peer.env")
        chmod 600 "$dir/peer.env"
        echo "peer-server: supysonic answers at $url"
        return 0
      fi
      kill -0 "$(cat "$state/server.pid")" 2>/dev/null || break
      sleep 0.1
    done
    [ "$chosen" = "0" ] && [ "$attempt" -lt 5 ] && grep -q "Address already in use" "$state/server.out" || break
    echo "peer-server: port $port was taken before supysonic bound it; trying another" >&2
  done
  echo "peer-server: supysonic did not answer; its output:" >&2
  cat "$state/server.out" "$state/daemon.out" >&2 || true
  stop_peer
  return 1
}

case "$cmd" in
  start) start_peer "${3:-0}" "${4:-tonaric}" ;;
  stop) stop_peer; rm -f "$dir/peer.env" ;;
  *) echo "usage: $0 start|stop DIR [PORT] [USER]" >&2; exit 2 ;;
esac
