#!/usr/bin/env bash
# Installs what building, testing and running Ostrevin need on Debian 12 (or a close relative).
# Elsewhere install the same by hand: a C++20 compiler, CMake 3.25+, Qt 6 Widgets (base and its
# platform plugins), GoogleTest, Google Benchmark, clang-format 14, rsvg-convert and ImageMagick
# (the build draws the icon with them), Xvfb for screenshots on a machine without a display, a
# D-Bus daemon (a test's own session bus stands in for the desktop's notification service), and
# Wine with the mingw-w64 cross compiler for the Windows build and the tests that run Windows
# programs (Qt's host tools, moc and uic, serve the Windows build too; unzip opens its package in a
# test), with Wine's fonts, the faces of Windows that the layout's tests and pictures take, and
# NSIS's makensis for the installer (Debian's has the 64-bit stubs, so the 64-bit Wine runs it in a
# test).
set -euo pipefail

packages=(g++ make cmake qt6-base-dev qt6-qpa-plugins libgtest-dev libgmock-dev libbenchmark-dev
          clang-format xvfb xauth x11-utils imagemagick librsvg2-bin fonts-dejavu-core fonts-dejavu-extra
          wine wine64 fonts-wine g++-mingw-w64-x86-64-posix qt6-base-dev-tools unzip dbus-daemon nsis)

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "Not a Debian system: install by hand the equivalents of: ${packages[*]}" >&2
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
