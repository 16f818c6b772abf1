#!/bin/sh
# First use of a standard graphical PI background on a fresh account: plv card gpi while the
# background's device images are made from its shipped pictures, then the same card again
# with them in place. The difference is the time the technician waits once per background.
#
#   bench/gpi/gpi_first_use_bench.sh PLV STOCKDIR
set -eu
PLV=$(readlink -f "$1")
STOCK=$(readlink -f "$2")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" \
       XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache" \
       QT_QPA_PLATFORM=offscreen
unset XDG_DOCUMENTS_DIR
mkdir -p "$HOME"
cd "$WORK"
# The folder tree and the copy of the shipped content, outside the measured runs.
"$PLV" --prog "$STOCK" settings show --json > settings.json

now() { date +%s.%N; }
card() { rm -f g.img; "$PLV" --prog "$STOCK" card gpi --to g.img --size 1024 > /dev/null 2>&1; }
T0=$(now); card; T1=$(now); card; T2=$(now)
/usr/bin/python3 - "$T0" "$T1" "$T2" <<'PY'
import sys
t0, t1, t2 = map(float, sys.argv[1:4])
print(f"load: {open('/proc/loadavg').read().split()[:3]}")
print(f"first card (images made): {t1 - t0:.2f} s")
print(f"next card (images there): {t2 - t1:.2f} s")
print(f"first use of a standard background: {(t1 - t0) - (t2 - t1):.2f} s")
PY
