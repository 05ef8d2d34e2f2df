#!/usr/bin/env bash
# The installer as a user runs it, silently, in a fresh Wine prefix: it installs exactly the zip's
# files for this user alone (under %LOCALAPPDATA%\Programs, nothing under Program Files or in
# HKLM), a Start-menu shortcut and an uninstall entry of this user's; the installed console program
# runs; the silent uninstaller takes all of that away again and leaves a file the user put there.
#   installer_test.sh <ostrevin-...-setup.exe> <ostrevin-...-win64.zip> <work folder>
set -euo pipefail
setup=$1 zip=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "$*"; exit 1; }

# The prefix gets a home of its own, so its Desktop and Documents never link to the real ones.
export WINEPREFIX=$work/prefix HOME=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" WINEPATH=
unset DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
# Where this user's folders are, as Windows names them and as they are here.
folder() { winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')" 2>/dev/null; }
local_app_data=$(folder LOCALAPPDATA) app_data=$(folder APPDATA)
[ -d "$local_app_data" ] && [ -d "$app_data" ] || fail "No user folders in the prefix: $local_app_data $app_data"
installed=$local_app_data/Programs/Ostrevin
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Ostrevin.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ostrevin'

wine "$setup" /S || fail "The installer ended with $?"
[ -d "$installed" ] || fail "Nothing installed in $installed"
# The zip's files, byte for byte, and the uninstaller beside them.
unzip -q "$zip" -d "$work/zip"
unzipped=$(echo "$work"/zip/ostrevin-*-win64)
diff -r -x Uninstall.exe "$unzipped" "$installed" || fail "The installed files are not the zip's"
[ -f "$installed/Uninstall.exe" ] || fail "No uninstaller"
[ -f "$shortcut" ] || fail "No Start-menu shortcut: $(find "$app_data" -name '*.lnk')"
windows_installed=$(winepath -w "$installed" 2>/dev/null)
{ strings "$shortcut"; strings -el "$shortcut"; } | grep -ixF "$windows_installed\\ostrevin.exe" >/dev/null ||
    fail "The shortcut leads elsewhere than $windows_installed: $(strings "$shortcut" | tail -1)"
entry=$(wine reg query "$key" | tr -d '\r')
for value in 'DisplayName    REG_SZ    Ostrevin' 'DisplayVersion    REG_SZ    1.0' \
             "UninstallString    REG_SZ    \"$windows_installed\\Uninstall.exe\""; do
    grep -qF "$value" <<< "$entry" || fail "The uninstall entry lacks $value: $entry"
done
! wine reg query "${key/HKCU/HKLM}" >/dev/null 2>&1 || fail "An uninstall entry for every user"
[ -z "$(find "$WINEPREFIX/drive_c/Program Files"* -maxdepth 1 -iname 'ostrevin*')" ] || fail "Installed under Program Files"

version=$(wine "$installed/ostrevin.com" --version | tr -d '\r')
[ "$version" = "Ostrevin 1.0" ] || fail "The installed ostrevin.com --version said: $version"

# The user's own settings file beside the program stays; all else goes. The uninstaller runs a
# copy of itself from the temporary folder and returns at once: its work is waited for.
echo kept > "$installed/ostrevin.ini"
wine "$installed/Uninstall.exe" /S || fail "The uninstaller ended with $?"
gone() { [ "$(ls -A "$installed")" = ostrevin.ini ] && [ ! -e "$shortcut" ] && ! wine reg query "$key" >/dev/null 2>&1; }
deadline=$((SECONDS + 120))
until gone; do
    [ $SECONDS -lt $deadline ] || fail "Still there after uninstalling: $(ls -A "$installed") $(ls "$shortcut" 2>&1)"
    sleep 0.2
done
[ "$(cat "$installed/ostrevin.ini")" = kept ] || fail "The user's ostrevin.ini changed"
echo "Installed and uninstalled: $(cd "$unzipped" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
# A prefix is most of a gigabyte: one that passed goes, once its server has ended.
wineserver -k && wineserver -w
trap - EXIT
rm -rf "$work"
