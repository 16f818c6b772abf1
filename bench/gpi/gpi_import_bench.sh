#!/bin/sh
# Custom graphical PI background import: plv against the plain ImageMagick chain that makes the
# same number of device images one by one (compose, flatten on black, resize for the ZR-35,
# rotate, write as 16-bit RGB565). Prints images per second of both and the ratio.
#
#   bench/gpi/gpi_import_bench.sh PLV STOCKDIR [EXTRA]
#
# PLV is the built plv tool, STOCKDIR the generated stock tree (its "WQZ DATA/GPI/CUSTOM"
# holds the background sources and symbol overlays), EXTRA the number of extra symbols (64).
set -eu
PLV=$(readlink -f "$1")
STOCK=$(readlink -f "$2")
EXTRA=${3:-64}
SRC="$STOCK/WQZ DATA/GPI/CUSTOM"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" \
       XDG_CONFIG_HOME="$WORK/home/.config" XDG_DOCUMENTS_DIR="$WORK/home/Documents" \
       QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
cd "$STOCK"

# The folder tree of a fresh account, then the stock overlays in its PIs folders.
"$PLV" --prog "$STOCK" settings show --json > "$WORK/settings.json"
folder() { /usr/bin/python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$WORK/settings.json" "$1"; }
PIS_H=$(folder GPIPIsH)
PIS_V=$(folder GPIPIsV)
cp "$SRC/H/PIs/"*.PNG "$PIS_H/"
cp "$SRC/V/PIs/"*.PNG "$PIS_V/"
H_SRC="$SRC/H/ADs/05.PNG"
V_SRC="$SRC/V/ADs/05.PNG"

now() { date +%s.%N; }

# plv: the whole import.
T0=$(now)
/usr/bin/time -o "$WORK/plv.time" -f "%M" \
  "$PLV" --prog "$STOCK" gpi import-background BENCH "$H_SRC" "$V_SRC" > "$WORK/plv.out"
T1=$(now)
PLV_IMAGES=$(cut -d' ' -f1 "$WORK/plv.out")

# ImageMagick: the same images, one process per image.
OUT="$WORK/magick"
mkdir -p "$OUT"
IM=0
one() { # background overlay resize rotate target
  if [ "$3" = none ]; then
    convert "$1" "$2" -composite -background black -flatten -rotate "$4" \
      -define bmp:subtype=RGB565 "BMP3:$5"
  else
    convert "$1" "$2" -composite -background black -flatten -resize "$3!" -rotate "$4" \
      -define bmp:subtype=RGB565 "BMP3:$5"
  fi
  IM=$((IM + 1))
}
T2=$(now)
for B in H V; do
  BACK="$SRC/$B/ADs/05.PNG"
  if [ $B = H ]; then SMALL=480x272; TURN=180; else SMALL=272x480; TURN=90; fi
  one "$BACK" "$BACK" none 0 "$OUT/${B}M200.bmp"
  one "$BACK" "$BACK" $SMALL $TURN "$OUT/${B}ZM200.bmp"
  for A in 0 1 2; do
    N=1
    while [ $N -le 50 ]; do
      P=$(printf "M%d%02d" $A $N)
      one "$BACK" "$SRC/$B/PIs/$P.PNG" none 0 "$OUT/$B$P.bmp"
      one "$BACK" "$SRC/$B/PIs/$P.PNG" $SMALL $TURN "$OUT/${B}Z$P.bmp"
      N=$((N + 1))
    done
    N=1
    while [ $N -le "$EXTRA" ]; do
      P=$(printf "X%d%02d" $A $N)
      one "$BACK" "$SRC/$B/PIs/$P.PNG" none 0 "$OUT/$B$P.bmp"
      one "$BACK" "$SRC/$B/PIs/$P.PNG" $SMALL $TURN "$OUT/${B}Z$P.bmp"
      N=$((N + 1))
    done
  done
done
T3=$(now)

/usr/bin/python3 - "$T0" "$T1" "$T2" "$T3" "$PLV_IMAGES" "$IM" "$(nproc)" "$(cat "$WORK/plv.time")" <<'PY'
import sys
t0, t1, t2, t3 = map(float, sys.argv[1:5])
plv_n, im_n, cores = int(sys.argv[5]), int(sys.argv[6]), sys.argv[7]
peak_kb = int(sys.argv[8])
print(f"load: {open('/proc/loadavg').read().split()[:3]}")
plv_s, im_s = t1 - t0, t3 - t2
print(f"cores: {cores}")
print(f"plv import:  {plv_n} images in {plv_s:.2f} s = {plv_n / plv_s:.1f} images/s")
print(f"ImageMagick: {im_n} images in {im_s:.2f} s = {im_n / im_s:.1f} images/s")
print(f"ratio: {(plv_n / plv_s) / (im_n / im_s):.1f} x")
print(f"plv import peak memory: {peak_kb / 1024:.0f} MB (aim: under 400 MB)")
PY
