#!/usr/bin/env bash
# Takes docs/window-windows.png: the Windows build's window under Wine on a virtual screen, with
# the Windows platform and style, its Status column read back from VirtualDub's list. Needs
# scripts/windows.sh (or its build) first.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2>/dev/null &
xvfb=$!
# The prefix gets a home of its own, so its Desktop and Documents never link to the real ones.
export WINEPREFIX=$work/prefix HOME=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
wineboot -i >/dev/null 2>&1
unset QT_QPA_PLATFORM
# On a desktop of Wine's own, which draws the window's frame as Windows does: its title bar with
# the program's icon.
(cd build-win/bin && wine explorer /desktop=shot,1280x800 ./window_demo.exe 40 0 statuses) &
for _ in $(seq 600); do
    xwininfo -root -tree 2>/dev/null | grep -q '"shot' && break
    sleep 0.1
done
sleep 8  # the window up, the list read back and drawn
mkdir -p docs
import -window root "$work/screen.png"
# Cropped to the window, frame and all: the desktop around it is one colour.
convert "$work/screen.png" -crop 1280x800+0+0 +repage -bordercolor "$(convert "$work/screen.png" -format '%[pixel:p{1279,799}]' info:)" \
        -border 1 -fuzz 2% -trim +repage docs/window-windows.png
echo "docs/window-windows.png ($(identify -format '%wx%h' docs/window-windows.png))"
