#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds the release preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-packages build-essential cmake ninja-build pkg-config libgtest-dev libsdl2-dev libarchive-dev \
  g++-mingw-w64-i686-posix xvfb xauth x11-apps xdotool
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset release -j "$(nproc)"
