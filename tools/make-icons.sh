#!/usr/bin/env bash
# Draws the program's PNG icons from resources/icons/selbrin.svg, the one picture that is edited
# by hand, at every size the desktop and the program use:  tools/make-icons.sh
# Needs rsvg-convert (librsvg2-bin). The install test checks that the PNGs are what this draws.
set -euo pipefail
icons=$(cd "$(dirname "$0")/../resources/icons" && pwd)
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --output "$icons/selbrin-$size.png" "$icons/selbrin.svg"
done
