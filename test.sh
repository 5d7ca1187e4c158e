#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds the release and the sanitizer
# (dev) presets and runs every test in both (the Windows ones in release only).
set -euo pipefail
cd "$(dirname "$0")"
# Wine for the Windows smoke tests runs 32-bit programs: it needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo dpkg --add-architecture i386
fi
tools/install-packages build-essential cmake ninja-build pkg-config libgtest-dev libsdl2-dev libarchive-dev \
  g++-mingw-w64-i686-posix xvfb xauth x11-apps xdotool \
  wine wine32:i386
cmake --preset release
cmake --build --preset release -j "$(nproc)"
# The sanitizer build (address and undefined behaviour) runs every test but the
# Windows ones, so a test that can fail only by crashing means something here.
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev -j "$(nproc)" -LE win32
ctest --preset release -j "$(nproc)"

# Fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers):
# each replays its corpus and kept crash inputs, then searches for 20 seconds.
tools/install-packages clang libfuzzer-14-dev
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
ctest --preset fuzz -j "$(nproc)"
