#!/usr/bin/env bash
# The Windows build: the whole program cross-built with mingw-w64 against Qt 6 built for Windows,
# its tests run under Wine, the folder a user unzips (build-win/ostrevin-<version>-win64.zip), the
# installer of the same files (ostrevin-<version>-win64-setup.exe) and the winget manifests of both
# (build-win/winget; BUILD_WIN names another build folder).
# Qt 6.8 for Windows and the Linux host tools (moc, rcc, uic) of the same version, which a 6.8
# cross build needs (Debian 12's 6.4 tools are refused), come from, in this order: build-win when
# already unpacked there; QT6_MINGW_PREFIX with QT_HOST_PATH (a 6.4 Qt takes the system's tools,
# the default); the archives in ../shared/qt6-mingw-6.8 beside the checkout (unpacked into
# build-win); else both are built from Debian 13's qt6-base source with
# scripts/qt6-mingw-6.8/build-qt68-mingw.sh (about half an hour on two cores). The script says
# which it did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
started=$SECONDS

shared_qt=../shared/qt6-mingw-6.8
win=${BUILD_WIN:-build-win}
qt=$PWD/$win/qt6-mingw-6.8.2
host=$PWD/$win/qt6-host-6.8.2
mkdir -p "$win"
if [ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$host/lib/cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake" ]; then
    echo "Qt for Windows: the copy already unpacked in $qt, its host tools in $host"
elif [ -n "${QT6_MINGW_PREFIX:-}" ]; then
    qt=$QT6_MINGW_PREFIX
    host=${QT_HOST_PATH:-/usr}
    echo "Qt for Windows: QT6_MINGW_PREFIX, $qt, its host tools in $host"
elif [ -f "$shared_qt/qt6-mingw-6.8.2.tar.xz" ] && [ -f "$shared_qt/qt6-host-6.8.2.tar.xz" ]; then
    rm -rf "$qt" "$host"
    tar -C "$win" -xJf "$shared_qt/qt6-mingw-6.8.2.tar.xz"
    tar -C "$win" -xJf "$shared_qt/qt6-host-6.8.2.tar.xz"
    echo "Qt for Windows: unpacked from $shared_qt/qt6-mingw-6.8.2.tar.xz and qt6-host-6.8.2.tar.xz"
else
    echo "Qt for Windows: none found; building it from Debian's qt6-base source (about half an hour)"
    src=$PWD/$win/qt6-source
    mkdir -p "$src"
    if ! ls "$src"/qt6-base_6.8.2+dfsg.orig.tar.xz "$src"/mingw-w64_12.0.0.orig.tar.bz2 >/dev/null 2>&1; then
        # The sources are Debian 13's: a deb-src list of its own, leaving the system's apt alone.
        apt_dir=$PWD/$win/qt6-apt
        mkdir -p "$apt_dir/lists/partial"
        printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: trixie" \
            "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" > "$apt_dir/trixie.sources"
        apt=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir" -o Dir::State::Lists="$apt_dir/lists")
        command -v dpkg-source >/dev/null || apt-get install -y --no-install-recommends dpkg-dev
        apt-get "${apt[@]}" update
        (cd "$src" && apt-get "${apt[@]}" source --download-only qt6-base=6.8.2+dfsg-9+deb13u2 &&
            apt-get "${apt[@]}" source --download-only mingw-w64=12.0.0-5)
    fi
    SRC=$src WORK=$PWD/$win/qt6-build HOST_PREFIX=$host PREFIX=$qt JOBS=$jobs sh scripts/qt6-mingw-6.8/build-qt68-mingw.sh
fi
host_cmake=$host/lib/cmake
[ "$host" = /usr ] && host_cmake=/usr/lib/x86_64-linux-gnu/cmake
# A build folder configured against another Qt keeps that Qt's package paths: it starts afresh.
if [ -f "$win/CMakeCache.txt" ] && [ "$(cat "$win/qt-used" 2>/dev/null)" != "$qt $host" ]; then
    rm -f "$win/CMakeCache.txt"
fi
echo "$qt $host" > "$win/qt-used"

# Wine in a prefix inside the build folder (never ~/.wine), set before the build because test
# discovery runs the core's test programs; the window and command-line tests make their own.
export WINEPREFIX="$PWD/$win/wineprefix" HOME="$PWD/$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i
# Windows with no screen to show them on (the stand-in VirtualDub's status dialogs): Wine's null
# driver, which Wine's desktop takes up as it starts; the server of the boot ends first.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
wineserver -w
wineserver -p  # one server for the whole run, stopped at the end
# Its services and desktop start here, not under a test program whose output they would hold.
wineboot

linux_program=()
[ -x build/app/ostrevin ] && linux_program=(-DOSTREVIN_LINUX_PROGRAM="$PWD/build/app/ostrevin")
# Release: what is shipped, and no debugging information to write on two busy cores.
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DQT6_MINGW_PREFIX="$qt" \
      -DQT_HOST_PATH="$host" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" "${linux_program[@]}" >/dev/null
cmake --build "$win" -j"$jobs"
# The tests make the packages first; others unzip and install them and start the program from there.
(cd "$win" && ctest --output-on-failure -j"$jobs")
(cd "$win" && unzip -l ostrevin-*-win64.zip && ls -l ostrevin-*-win64.zip ostrevin-*-win64-setup.exe && find winget -type f)
echo "The Windows build and its tests took $((SECONDS - started)) s"
