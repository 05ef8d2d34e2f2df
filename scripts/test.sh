#!/usr/bin/env bash
# Sets up, builds and runs every test (window tests on Qt's offscreen platform), after checking
# that the sources are formatted: once in the plain build, once in the checked build
# (AddressSanitizer, UBSan, the standard library's assertions, warnings as errors), and the core's
# tests once more built for Windows and run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

cmake -S . -B build-checked -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVIN_CHECKED=ON -DOSTREVIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-checked -j"$(nproc)"
(cd build-checked && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

# The core for Windows: cross-built with mingw-w64 and tested under Wine, in a prefix inside the
# build folder (never ~/.wine), set before the build because test discovery runs the programs.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p  # one server for the whole run, stopped at the end
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win -j"$(nproc)"
(cd build-win && ctest --output-on-failure -j"$(nproc)")
