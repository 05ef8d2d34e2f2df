#!/usr/bin/env bash
# Takes the Windows build's pictures under Wine on a virtual screen, with the Windows platform and
# the faces of Windows (Wine's fonts, Debian's fonts-wine, installed in the prefix), its Status
# column read back from VirtualDub's list: docs/window-windows.png (Windows 10, light, 100%),
# docs/window-windows-150.png and docs/settings-windows-150.png (the screen at 150%: 144 dots per
# inch), docs/window-windows-dark.png (Windows 10 set to dark: Fusion with the system's dark
# palette) and docs/window-windows11.png (the windows11 style, which Wine never reports a Windows 11
# for: asked for by name). Needs scripts/windows.sh (or its build) first.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1800x1100x24 -nolisten tcp 3> "$work/display" 2>/dev/null &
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
# Copies, not links: a prefix holds no links.
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
unset QT_QPA_PLATFORM
mkdir -p docs

# The screen's dots per inch, read as Wine starts: 96 is 100%.
dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

light() {
    wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' /v AppsUseLightTheme \
        /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# [DESKTOP=WxH] shot <picture> <page> <window_demo's options...>
shot() {
    local picture=$1 page=$2 desktop=${DESKTOP:-1280x800}
    shift 2
    # On a desktop of Wine's own, which draws the window's frame as Windows does: its title bar
    # with the program's icon.
    (cd build-win/bin && wine explorer /desktop=shot,"$desktop" ./window_demo.exe 40 "$page" statuses "$@") &
    for _ in $(seq 600); do
        xwininfo -root -tree 2>/dev/null | grep -q '"shot' && break
        sleep 0.1
    done
    sleep 8  # the window up, the list read back and drawn
    import -window root "$work/screen.png"
    # Cropped to the window, frame and all: the desktop around it is one colour.
    convert "$work/screen.png" -crop "$desktop+0+0" +repage \
        -bordercolor "$(convert "$work/screen.png" -format '%[pixel:p{5,5}]' info:)" \
        -border 1 -fuzz 2% -trim +repage "$picture"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    echo "$picture ($(identify -format '%wx%h' "$picture"))"
}

light 1
shot docs/window-windows.png 0
light 0
shot docs/window-windows-dark.png 0
light 1
shot docs/window-windows11.png 0 -style windows11
dpi 144
DESKTOP=1800x1100 shot docs/window-windows-150.png 0
DESKTOP=1800x1100 shot docs/settings-windows-150.png 2
