#!/usr/bin/env bash
# Takes the Windows build's pictures under Wine on a virtual screen, with the Windows platform, its
# Status column read back from VirtualDub's list: docs/window-windows.png (Windows 10, light),
# docs/window-windows-dark.png (Windows 10 set to dark: Fusion with the system's dark palette) and
# docs/window-windows11.png (the windows11 style, which Wine never reports a Windows 11 for: asked
# for by name). Needs scripts/windows.sh (or its build) first.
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
# A new prefix says Windows 7, which Qt 6.8 no longer supports; and Wine has no accent colour,
# without which windows11 fills its checked boxes black. Windows' default blue.
wine winecfg /v win10 >/dev/null 2>&1
wine reg add 'HKCU\Software\Microsoft\Windows\DWM' /v AccentColor /t REG_DWORD /d 0xffd77800 /f >/dev/null 2>&1
unset QT_QPA_PLATFORM
mkdir -p docs

light() {
    wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' /v AppsUseLightTheme \
        /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# shot <picture> <window_demo's options...>
shot() {
    local picture=$1
    shift
    # On a desktop of Wine's own, which draws the window's frame as Windows does: its title bar
    # with the program's icon.
    (cd build-win/bin && wine explorer /desktop=shot,1280x800 ./window_demo.exe "$@" 40 0 statuses) &
    for _ in $(seq 600); do
        xwininfo -root -tree 2>/dev/null | grep -q '"shot' && break
        sleep 0.1
    done
    sleep 8  # the window up, the list read back and drawn
    import -window root "$work/screen.png"
    # Cropped to the window, frame and all: the desktop around it is one colour.
    convert "$work/screen.png" -crop 1280x800+0+0 +repage \
        -bordercolor "$(convert "$work/screen.png" -format '%[pixel:p{1279,799}]' info:)" \
        -border 1 -fuzz 2% -trim +repage "$picture"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    echo "$picture ($(identify -format '%wx%h' "$picture"))"
}

light 1
shot docs/window-windows.png
light 0
shot docs/window-windows-dark.png
light 1
shot docs/window-windows11.png -style windows11
