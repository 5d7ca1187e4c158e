#!/usr/bin/env bash
# Installs what the program needs (Debian 12), builds it and runs it. Without a
# file it starts the built-in games.
set -euo pipefail
cd "$(dirname "$0")"
packages="build-essential cmake ninja-build pkg-config libgtest-dev libsdl2-dev libarchive-dev"
missing=""
for p in $packages; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target vexo
exec ./build/release/vexo "$@"
