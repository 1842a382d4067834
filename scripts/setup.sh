#!/usr/bin/env bash
# Installs every Debian package Tonaric needs to build, test and play.
# Idempotent: installs only what is missing, runs `apt-get update` at most once.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  # Node's own packages (NodeSource) bring npm along and stand in for Debian's npm package.
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#wanted[@]} packages present"
else
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The browser tests' driver, at the version the lock file pins (it downloads no browser).
browser_tests="$here/../tests/browser"
installed="$browser_tests/node_modules/.package-lock.json"
if [ ! -f "$installed" ] || [ "$browser_tests/package-lock.json" -nt "$installed" ]; then
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The icon set scripts/draw-icons.py draws the named icons from (the pictures are checked in, so
# only redrawing them needs it), at the version its lock file pins.
icon_sources="$here/icons"
installed="$icon_sources/node_modules/.package-lock.json"
if [ ! -f "$installed" ] || [ "$icon_sources/package-lock.json" -nt "$installed" ]; then
  (cd "$icon_sources" && npm ci --no-audit --no-fund --loglevel=error)
fi
