#!/usr/bin/env bash
# The demo: a local supysonic with a generated library (scripts/peer-server.sh), the player
# added to it as its server, and an album played through a link of the app's own scheme
# ("tonaricapp://play?album=..."). The sound goes to the sound card when there is one, else
# into a WAV file whose path the player prints. The player serves its screens to a browser on
# this machine (--ui) and prints their address. Ctrl-C stops the player and the server.
#
#   scripts/demo.sh PROGRAM [ALBUM]      PROGRAM: the built tonaric program
#
# Everything lives under build/demo (TONARIC_DEMO_DIR moves it): the server's library and
# state, and the player's own home, made afresh on every run; the user's own player and
# settings are not touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
album="${2:-First Light}"
demo="${TONARIC_DEMO_DIR:-$root/build/demo}"

bash "$root/scripts/peer-server.sh" start "$demo/peer"
# shellcheck disable=SC1091
source "$demo/peer/peer.env"

export TONARIC_HOME="$demo/home" XDG_RUNTIME_DIR="$demo/run"
rm -rf "$TONARIC_HOME"
mkdir -p "$TONARIC_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$bin" --ui &
player=$!
stop() {
  trap - INT TERM EXIT
  "$bin" quit >/dev/null 2>&1 || kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  bash "$root/scripts/peer-server.sh" stop "$demo/peer" || true
}
trap stop INT TERM EXIT

for _ in $(seq 100); do "$bin" state >/dev/null 2>&1 && break; sleep 0.1; done
echo "$PEER_PASSWORD" | "$bin" server add "$PEER_URL" "$PEER_USER"

# The link finds the album once the first library harvest is in; until then the player
# answers that it has no such album (or that the link waits for the player to be ready).
link="tonaricapp://play?album=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$album")"
found=""
for _ in $(seq 60); do
  "$bin" open "$link" >/dev/null 2>&1 || true
  sleep 1
  if "$bin" state --compact | grep -qF "\"MPMediaItemPropertyAlbumTitle\":\"$album\""; then found=yes; break; fi
done
if [ -z "$found" ]; then
  echo "demo: the album \"$album\" did not start; the player's state:" >&2
  "$bin" state >&2
  exit 1
fi
# The album is short: it plays round and round, so that there is time to try the commands.
"$bin" open "tonaricapp://set?repeat=on" >/dev/null
echo "demo: playing \"$album\" from $PEER_URL (link $link), on repeat"
echo "demo: in another terminal try   scripts/run.sh state"
echo "demo:       ... scripts/run.sh open tonaricapp://next, open tonaricapp://pause, open tonaricapp://toggleplaying,"
echo "demo:       ... scripts/run.sh remote next, quit   (Ctrl-C here stops the player and the server)"
echo "demo: its screens: open the address after \"UI:\" above in a browser on this machine (also in $XDG_RUNTIME_DIR/tonaric-ui.url)"
echo "demo: its home-screen widgets beside them: scripts/run.sh widgets host   (the demo's data, not your own)"
wait "$player"
