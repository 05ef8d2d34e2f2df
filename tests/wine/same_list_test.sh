#!/usr/bin/env bash
# The Windows "ostrevin.com make" and the Linux "ostrevin make" in Wine mode write the same job
# list, byte for byte, for the same files and sources: both name the files as Windows does.
#   same_list_test.sh <Linux ostrevin> <Windows ostrevin.com> <work folder>
set -euo pipefail
linux=$1 windows=$2 work=$3
rm -rf "$work" && mkdir -p "$work/v/sub" "$work/home"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" HOME=$work/home
unset DISPLAY
wineboot -i >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
for name in "clip 10.avi" "clip 2.avi" "Clip 1.AVI" "caf$(printf '\xc3\xa9') $(printf '\xe6\x97\xa5').mkv" "sub/deep.avi"; do
    printf 'RIFF....AVI ' > "$work/v/$name"
done
# One file more, from outside the folder (a file named twice would write its outputs twice, which
# make refuses).
printf 'RIFF....AVI ' > "$work/after.avi"
printf 'VirtualDub.audio.SetMode(0);\r\n' > "$work/pass 1.vcf"
printf 'VirtualDub.Open("a","",0);\r\nVirtualDub.video.SetMode(1);\r\nVirtualDub.SaveAVI("b");\r\n' > "$work/two.jobs"
printf 'Windows Registry Editor Version 5.00\r\n' > "$work/user.reg"
w() { winepath -w "$1" 2>/dev/null; }

"$linux" make --settings "$work/user.reg" -s "$work/pass 1.vcf" -s "$work/two.jobs" -r -o "$work/linux.jobs" \
    "$work/v" "$work/after.avi" >/dev/null
wine "$windows" make --settings "$(w "$work/user.reg")" -s "$(w "$work/pass 1.vcf")" -s "$(w "$work/two.jobs")" -r \
    -o "$(w "$work/windows.jobs")" "$(w "$work/v")" "$(w "$work/after.avi")" >/dev/null
grep -q '^// \$input "Z:\\' "$work/linux.jobs"
cmp "$work/linux.jobs" "$work/windows.jobs"
echo "The same $(grep -c '^// \$job ' "$work/linux.jobs") jobs from both"
