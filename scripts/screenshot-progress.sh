#!/usr/bin/env bash
# Takes docs/run-progress.png: the real window on a virtual screen during a run of two stand-in
# VirtualDub instances under Wine, its running rows saying how far they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
work=$(mktemp -d)
display=":$((90 + RANDOM % 100))"
export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$WINEPREFIX" "$HOME"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
# Wine's desktop, started with the prefix, must know the screen: the stand-in's windows are made there.
export DISPLAY="$display"
wineserver -p
wineboot -i 2>/dev/null
program="$WINEPREFIX/drive_c/Program Files/VirtualDub"
mkdir -p "$program"
cp build/tests/wine/fake-virtualdub.exe "$program/VirtualDub.exe"
# Jobs long enough that the first two end while the next two are read at their middle.
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" STANDIN_JOB_MS=40000 STANDIN_FRAMES=1200 \
    build/tests/wine/run_progress_demo >"$work/said" 2>/dev/null &
app=$!
for _ in $(seq 600); do grep -q '^ready' "$work/said" && break; sleep 0.2; done
read -r _ x y w h < <(grep '^ready' "$work/said")
mkdir -p docs
import -display "$display" -window root -crop "${w}x${h}+${x}+${y}" +repage docs/run-progress.png
echo "docs/run-progress.png"
