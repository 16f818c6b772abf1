#!/bin/bash
# A drive change in the setup windows: a full lantern-line car's card (50 stops, 50 ads) is
# written into a card image once, then card_kind_bench reads what the windows read when that
# image is chosen (its label and the names in its root, in place). Prints each round and the
# median (aim: under 50 ms). Runs in a private HOME; nothing outside the scratch folder is touched.
#
# usage: bench/media/card-kind.sh PLV CARD_KIND_BENCH STOCKDIR [ROUNDS] [MODEL]
set -euo pipefail
PLV=$(realpath "$1")
BENCH=$(realpath "$2")
STOCK=$(realpath "$3")
ROUNDS=${4:-9}
MODEL=${5:-}
source "$(dirname "$0")/../lantern/full-car.sh"

"$PLV" card lantern "Bench" "Tower" 0 --to "$WORK/card.img" --size 256 >/dev/null 2>"$WORK/write.err" ||
  { echo "card write failed:" >&2; tail -3 "$WORK/write.err" >&2; exit 1; }
"$BENCH" "$WORK/card.img" "$ROUNDS"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
