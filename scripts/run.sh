#!/usr/bin/env bash
# Builds Maskora when needed and starts it on the user's display, with the arguments given
# (a picture, and a region file after it).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
maskora_ensure_packages

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target maskora >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "maskora: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
    exit 1
fi
exec build/release/src/app/maskora "$@"
