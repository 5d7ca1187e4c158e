#!/usr/bin/env bash
# Installs what the program needs (Debian 12), builds it and runs it. Without a
# file it starts the built-in games.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-packages build-essential cmake ninja-build pkg-config libgtest-dev libsdl2-dev libarchive-dev libimgui-dev libfontconfig-dev fonts-ipafont-gothic
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target vexo
exec ./build/release/vexo "$@"
