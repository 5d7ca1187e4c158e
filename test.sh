#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds the release preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
packages="build-essential cmake ninja-build pkg-config libgtest-dev libsdl2-dev libarchive-dev g++-mingw-w64-i686-posix xvfb xauth"
missing=""
for p in $packages; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset release -j "$(nproc)"
