#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG (needs rsvg-convert from
# librsvg2-bin). The PNGs are kept in the tree so that building needs no SVG renderer.
set -euo pipefail
icons=$(cd "$(dirname "$0")/../data/icons" && pwd)
for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" "$icons/app.murmelo.Murmelo.svg" \
    -o "$icons/app.murmelo.Murmelo-$size.png"
done
