#!/usr/bin/env bash
# Sets up, builds and starts Ostrevin. Without a display it starts the program on a virtual
# screen, saves a screenshot of the window to ostrevin-screenshot.png and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
program=build/app/ostrevin

if { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; } || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

shot="$PWD/ostrevin-screenshot.png"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" &
app=$!
sleep 3
import -display "$display" -window root "$shot"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "No display here: the window ran on a virtual screen; its screenshot is $shot"
