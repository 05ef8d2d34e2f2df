#!/usr/bin/env bash
# Sets up, builds and runs every test (window tests on Qt's offscreen platform), after checking
# that the sources are formatted: once in the plain build, once in the checked build
# (AddressSanitizer, UBSan, the standard library's assertions, warnings as errors), and once more
# built for Windows and run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

cmake -S . -B build-checked -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVIN_CHECKED=ON -DOSTREVIN_BUILD_BENCH=OFF >/dev/null
cmake --build build-checked -j"$(nproc)"
(cd build-checked && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")

# The whole program for Windows: cross-built with mingw-w64 and Qt built for Windows, tested
# under Wine, packaged (scripts/windows.sh says where its Qt came from and how long it took).
scripts/windows.sh
