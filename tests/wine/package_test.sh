#!/usr/bin/env bash
# The package as a user gets it: unzipped into a folder of its own, run in a fresh Wine prefix with
# nothing else on its path. It must hold exactly the programs, the DLLs and plugins they load and
# the README; the console twin makes a job list, and the window program opens its window on a
# virtual screen with the Windows platform and style loaded from the folder.
#   package_test.sh <ostrevin-...-win64.zip> <work folder> [<style plugin>]
# The style plugin is styles/qmodernwindowsstyle.dll unless named (Qt 6.4's was another).
set -euo pipefail
zip=$1 work=$2 style=${3:-styles/qmodernwindowsstyle.dll}
rm -rf "$work" && mkdir -p "$work"
unzip -q "$zip" -d "$work"
folder=$(echo "$work"/ostrevin-*-win64)

expected="Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll README.txt libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll
ostrevin.com ostrevin.exe platforms/qwindows.dll $style"
actual=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
if [ "$actual" != "$(echo $expected | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')" ]; then
    echo "The package holds: $actual"; echo "Expected: $expected"; exit 1
fi

# A screen of its own for the window, there before Wine starts: the prefix's desktop needs it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2>/dev/null &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# The prefix gets a home of its own, so its Desktop and Documents never link to the real ones.
export WINEPREFIX=$work/prefix HOME=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" WINEPATH=
unset QT_QPA_PLATFORM WINEQT_QPA_PLATFORM
wineboot -i >/dev/null 2>&1
cd "$folder"

version=$(wine ./ostrevin.com --version)
[ "$version" = "Ostrevin 1.0" ] || { echo "--version said: $version"; exit 1; }

mkdir -p "$work/files"
printf 'RIFF' > "$work/files/clip.avi"
printf 'VirtualDub.audio.SetMode(0);\r\n' > "$work/files/pass.vcf"
printf 'Windows Registry Editor Version 5.00\r\n' > "$work/files/user.reg"
w() { winepath -w "$1" 2>/dev/null; }
out=$(wine ./ostrevin.com make --settings "$(w "$work/files/user.reg")" -s "$(w "$work/files/pass.vcf")" \
        -o "$(w "$work/files/out.jobs")" "$(w "$work/files/clip.avi")")
case $out in *"Wrote 1 job (1 file x 1 pass) to "*) ;; *) echo "make said: $out"; exit 1;; esac
grep -q '^// \$numjobs 1' "$work/files/out.jobs"

# The window, until it shows.
WINEDEBUG=+loaddll wine ./ostrevin.exe > "$work/window.log" 2>&1 &
shown=
for _ in $(seq 600); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Ostrevin'; then shown=1; break; fi
    sleep 0.1
done
[ -n "$shown" ] || { echo "The window did not show"; tail -20 "$work/window.log"; exit 1; }
for plugin in platforms/qwindows.dll "$style"; do
    tr -s '\\' / < "$work/window.log" | grep -q "Loaded L\"Z:/.*/ostrevin-[^/]*-win64/$plugin\"" ||
        { echo "Not loaded from the package: $plugin"; grep -i "qwindows" "$work/window.log"; exit 1; }
done
echo "The package runs: $actual"
