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

PLV=$(realpath "${1:?usage: $0 PLV [PICTURES] [ROUNDS]}")
COUNT=${2:-12}
ROUNDS=${3:-5}
COLOR=102030
command -v convert >/dev/null && command -v mogrify >/dev/null ||
    { echo "ImageMagick (convert, mogrify) is needed" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/plv" "$WORK/im"

# Sample pictures: a different fractal each, with a soft alpha ramp, as RGBA PNGs.
for ((i = 0; i < COUNT; i++)); do
    convert -seed "$i" -size 960x800 plasma:fractal -alpha set -channel A \
        -fx "0.2+0.8*i/w" +channel "PNG32:$WORK/src/pic$i.png"
done

run_plv() {
    "$PLV" image png-to-szz "$WORK/plv" 490 384 --color "$COLOR" "$WORK"/src/*.png >/dev/null
}
# Catmull-Rom is the interpolating bicubic; the BMP subtype writes RGB565 words.
IM=(mogrify -path "$WORK/im" -format bmp -filter Catrom -resize '490x384!'
    -background "#$COLOR" -flatten -define bmp:subtype=RGB565)
run_im() { "${IM[@]}" "$WORK"/src/*.png; }

median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

measure() { # appends "wall cpu peak-KB" for one run of "$@" to the file $OUT
    /usr/bin/time -o "$WORK/one.time" -f "%e %U %S %M" "$@"
    awk '{printf "%.3f %.3f %d\n", $1, $2 + $3, $4}' "$WORK/one.time" >>"$OUT"
}

run_plv
run_im # warm-up, and a check that both produce their files
ls "$WORK/plv"/*.SZZ "$WORK/im"/*.bmp >/dev/null

: >"$WORK/plv.times"
: >"$WORK/im.times"
for ((r = 0; r < ROUNDS; r++)); do
    OUT="$WORK/plv.times" measure "$PLV" image png-to-szz "$WORK/plv" 490 384 --color "$COLOR" \
        "$WORK"/src/*.png >/dev/null
    OUT="$WORK/im.times" measure "${IM[@]}" "$WORK"/src/*.png
done

pw=$(cut -d' ' -f1 "$WORK/plv.times" | median)
pc=$(cut -d' ' -f2 "$WORK/plv.times" | median)
iw=$(cut -d' ' -f1 "$WORK/im.times" | median)
ic=$(cut -d' ' -f2 "$WORK/im.times" | median)
pm=$(cut -d' ' -f3 "$WORK/plv.times" | sort -n | tail -1)
im=$(cut -d' ' -f3 "$WORK/im.times" | sort -n | tail -1)
echo "pictures: $COUNT x 960x800 -> 490x384, rounds: $ROUNDS (medians)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf "plv          wall %.3f s   cpu %.3f s   peak %d MB\n" "$pw" "$pc" $((pm / 1024))
printf "ImageMagick  wall %.3f s   cpu %.3f s   peak %d MB\n" "$iw" "$ic" $((im / 1024))
awk -v a="$iw" -v b="$pw" -v c="$ic" -v d="$pc" \
    'BEGIN {printf "ImageMagick / plv: wall %.2fx   cpu %.2fx\n", a / b, c / d}'
