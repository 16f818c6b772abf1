#!/usr/bin/env bash
# The device picture chain (resize to 490 x 384, flatten onto a colour, 16-bit RGB565 pixels)
# for a batch of 960 x 800 RGBA pictures, once through plv and once through ImageMagick, each as
# one process for the whole batch. Prints the median wall and CPU seconds of each over ROUNDS
# alternating rounds and the ratio ImageMagick / plv.
#
# usage: bench/compare_imagemagick.sh PLV [PICTURES] [ROUNDS]
#   PLV       the plv tool (build/cli/plv)
#   PICTURES  pictures in the batch (default 12)
#   ROUNDS    rounds of each (default 5)
set -euo pipefail
here=$(dirname "$0")
PLV=$(realpath "${1:?usage: $0 PLV [PICTURES] [ROUNDS]}")
command -v convert >/dev/null && command -v mogrify >/dev/null ||
    { echo "ImageMagick (convert, mogrify) is needed" >&2; exit 2; }
source "$here/chain_compare.sh"

OTHER=ImageMagick
OUTPUT_GLOB='*.bmp'
# Catmull-Rom is the interpolating bicubic; the BMP subtype writes RGB565 words.
other_command() {
    OTHER_CMD=(mogrify -path "$WORK/other" -format bmp -filter Catrom -resize '490x384!'
        -background "#$COLOR" -flatten -define bmp:subtype=RGB565 "$WORK"/src/*.png)
}

compare_chain "$PLV" "${2:-12}" "${3:-5}"
