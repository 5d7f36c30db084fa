#!/usr/bin/env bash
# Renders the program's icon, packaging/icons/sonavire.svg, into the PNG sizes that are
# installed beside it: packaging/icons/<size>/sonavire.png for 16, 32, 48, 64, 128 and 256
# pixels. The PNGs are committed, so a build needs no renderer; run this again after
# changing the SVG and commit what it writes. Needs rsvg-convert (librsvg2-bin, in
# scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 32 48 64 128 256; do
  mkdir -p "$size"
  rsvg-convert --width "$size" --height "$size" --output "$size/sonavire.png" sonavire.svg
done
