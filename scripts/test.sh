#!/usr/bin/env bash
# Sets up, builds and runs every test (window tests on Qt's offscreen platform), after checking
# that the sources are formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
