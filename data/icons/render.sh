#!/usr/bin/env bash
# Renders the PNG icons from the SVG with ImageMagick. Run it after changing the SVG and commit
# the PNGs: the build itself needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 64 128; do
    mkdir -p "${size}x${size}"
    convert -background none -density $((96 * size / 32)) io.github.maskora.Maskora.svg \
        -resize "${size}x${size}" -strip "png32:${size}x${size}/io.github.maskora.Maskora.png"
done
