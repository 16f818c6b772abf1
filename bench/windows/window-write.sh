#!/bin/bash
# How the setup windows keep running while they write a card: each window opened offscreen on
# prepared content (a full lantern-line car of 50 stops and 50 advertisements, the shipped
# graphical PI profile, a refuge site), "Write to SD" pressed into a card image, and for each
# write the time it took and the longest time the window's event loop did not run. Every write
# kind of the lantern window is measured (profile, setup, firmware, USB drivers), and the
# graphical PI card is read back into its window ("Read from SD Drive"). Runs in a
# private HOME; nothing outside the scratch folder is touched.
#
# usage: bench/windows/window-write.sh PLV WINDOW_WRITE_BENCH STOCKDIR [ROUNDS]
#   e.g. bench/windows/window-write.sh build/cli/plv build/bench/window_write_bench build/stock
set -euo pipefail
PLV=$(realpath "$1")
BENCH=$(realpath "$2")
STOCK=$(realpath "$3")
ROUNDS=${4:-3}
MODEL=
SIZE_MIB=256
export MTOOLS_SKIP_CHECK=1
source "$(dirname "$0")/../lantern/full-car.sh"

# Firmware images and USB driver files of a unit's size where the shipped content has none
# (random bytes: only their copying is measured).
setting() {
  plv --prog "$STOCK" settings show --json | /usr/bin/python3 -c \
    "import json,sys; print(json.load(sys.stdin)['$1'])"
}
FIRMWARE=$(setting FirmwareDir)
USBFILES=$(setting USBDir)
mkdir -p "$FIRMWARE" "$USBFILES"
for name in QV64-3 QV64-TQN QV64RFG; do
  [ -e "$FIRMWARE/$name.ROM" ] || head -c 2M /dev/urandom >"$FIRMWARE/$name.ROM"
done
for name in USBROM1 USBROM2; do
  [ -e "$USBFILES/$name.ROM" ] || head -c 1M /dev/urandom >"$USBFILES/$name.ROM"
done

for round in $(seq 1 "$ROUNDS"); do
  echo "round $round"
  for kind in profile setup firmware drivers; do
    rm -f "$WORK/lantern.img"
    "$BENCH" lantern "Bench" "Tower" 1 0 "$WORK/lantern.img" $SIZE_MIB "$kind"
  done
  rm -f "$WORK/gpi.img"
  "$BENCH" gpi "$WORK/gpi.img" 1024 # a graphical PI profile needs more than 256 MiB
  rm -f "$WORK/refuge.img"
  "$BENCH" refuge "Refuge Bench $round" "Stairs" "$WORK/refuge.img" $SIZE_MIB
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "aim: every longest event-loop gap under 100 ms"
