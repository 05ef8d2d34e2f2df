#!/usr/bin/env bash
# The Windows build: the whole program cross-built with mingw-w64 against Qt 6 built for Windows,
# its tests run under Wine, and the folder a user unzips (build-win/ostrevin-<version>-win64.zip;
# BUILD_WIN names another build folder).
# Qt comes from, in this order: build-win/qt6-mingw when already there; QT6_MINGW_PREFIX; the
# archive in ../shared/qt6-mingw beside the checkout (unpacked into build-win); else it is built
# from Debian's qt6-base source with scripts/qt6-mingw/build-qt6-mingw.sh (about an hour on two
# cores). The script says which it did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
started=$SECONDS

shared_qt=../shared/qt6-mingw
win=${BUILD_WIN:-build-win}
qt=$PWD/$win/qt6-mingw
mkdir -p "$win"
if [ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "Qt for Windows: the copy already unpacked in $qt"
elif [ -n "${QT6_MINGW_PREFIX:-}" ]; then
    qt=$QT6_MINGW_PREFIX
    echo "Qt for Windows: QT6_MINGW_PREFIX, $qt"
elif [ -f "$shared_qt/qt6-mingw.tar.xz" ]; then
    tar -C "$win" -xJf "$shared_qt/qt6-mingw.tar.xz"
    echo "Qt for Windows: unpacked from $shared_qt/qt6-mingw.tar.xz"
else
    echo "Qt for Windows: none found; building it from Debian's qt6-base source (about an hour)"
    src=$PWD/$win/qt6-source
    mkdir -p "$src"
    if ! ls "$src"/qt6-base_6.4.2+dfsg.orig.tar.xz >/dev/null 2>&1; then
        # The source package needs a deb-src line beside the deb one.
        if ! grep -rqs '^deb-src .*bookworm main' /etc/apt/sources.list /etc/apt/sources.list.d/ &&
           ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/; then
            sed -n 's/^deb \(.*bookworm main.*\)/deb-src \1/p' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
                2>/dev/null | head -1 > /etc/apt/sources.list.d/ostrevin-deb-src.list
            [ -s /etc/apt/sources.list.d/ostrevin-deb-src.list ] ||
                echo "deb-src http://deb.debian.org/debian bookworm main" > /etc/apt/sources.list.d/ostrevin-deb-src.list
            apt-get update
        fi
        apt-get install -y --no-install-recommends dpkg-dev
        (cd "$src" && apt-get source --download-only qt6-base=6.4.2+dfsg-10)
    fi
    SRC=$src WORK=$PWD/$win/qt6-build PREFIX=$qt JOBS=$jobs sh scripts/qt6-mingw/build-qt6-mingw.sh
fi

# Wine in a prefix inside the build folder (never ~/.wine), set before the build because test
# discovery runs the core's test programs; the window and command-line tests make their own.
export WINEPREFIX="$PWD/$win/wineprefix" HOME="$PWD/$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p  # one server for the whole run, stopped at the end
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i

linux_program=()
[ -x build/app/ostrevin ] && linux_program=(-DOSTREVIN_LINUX_PROGRAM="$PWD/build/app/ostrevin")
# Release: what is shipped, and no debugging information to write on two busy cores.
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DQT6_MINGW_PREFIX="$qt" "${linux_program[@]}" >/dev/null
cmake --build "$win" -j"$jobs"
# The tests make the package first, and one of them unzips it and starts the program from there.
(cd "$win" && ctest --output-on-failure -j"$jobs")
(cd "$win" && unzip -l ostrevin-*-win64.zip)
echo "The Windows build and its tests took $((SECONDS - started)) s"
