#!/usr/bin/env bash
# Takes docs/window.png: the real window on a virtual screen with a few files listed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$(mktemp -d)" build/tests/window/window_demo 6 &
app=$!
sleep 3
mkdir -p docs
import -display "$display" -window root -crop 936x442+186+113 +repage docs/window.png
wait "$app" || true
echo "docs/window.png"
