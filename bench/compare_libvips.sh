#!/usr/bin/env bash
# The device picture chain (resize to 490 x 384, flatten onto a colour, 16-bit RGB565 pixels)
# for a batch of 960 x 800 RGBA pictures, once through plv and once through libvips (the
# fastest well-kept resampler), each as one process for the whole batch. libvips does the same
# work as its documentation recommends: sequential access, premultiply, resize with the cubic
# kernel, unpremultiply, flatten, then the RGB565 packing (bench/vips/vips_chain.c, compiled here
# against Debian's libvips-dev). Prints the median wall and CPU seconds of each over ROUNDS
# alternating rounds and the ratio libvips / plv.
#
# usage: bench/compare_libvips.sh PLV [PICTURES] [ROUNDS]
#   PLV       the plv tool (build/cli/plv)
#   PICTURES  pictures in the batch (default 12)
#   ROUNDS    rounds of each (default 5)
set -euo pipefail
here=$(realpath "$(dirname "$0")")
PLV=$(realpath "${1:?usage: $0 PLV [PICTURES] [ROUNDS]}")
command -v convert >/dev/null || { echo "ImageMagick (convert) is needed for the samples" >&2; exit 2; }
pkg-config --exists vips || { echo "libvips-dev is needed (apt-get install libvips-dev)" >&2; exit 2; }
source "$here/chain_compare.sh"

VIPS_CHAIN=$(mktemp)
trap 'rm -f "$VIPS_CHAIN"' EXIT
cc -O2 -o "$VIPS_CHAIN" "$here/vips/vips_chain.c" $(pkg-config --cflags --libs vips)
OTHER=libvips
OUTPUT_GLOB='*.565'
other_command() { OTHER_CMD=("$VIPS_CHAIN" "$WORK/other" 490 384 "$COLOR" "$WORK"/src/*.png); }

compare_chain "$PLV" "${2:-12}" "${3:-5}"
