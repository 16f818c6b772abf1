#!/bin/bash
# Taking over a unit's card into a car: a full lantern-line car's card (50 stops, 50 ads) is
# written into a card image once, then "plv card import" takes it over into a new car ROUNDS
# times. Prints each round's milliseconds and the median (aim: under 1 s). Runs in a private
# HOME; nothing outside the scratch folder is touched.
#
# usage: bench/lantern/card-import.sh PLV STOCKDIR [ROUNDS] [MODEL]
set -euo pipefail
PLV=$(realpath "$1")
STOCK=$(realpath "$2")
ROUNDS=${3:-5}
MODEL=${4:-}
source "$(dirname "$0")/full-car.sh"

"$PLV" card lantern "Bench" "Tower" 0 --to "$WORK/card.img" --size 256 >/dev/null 2>"$WORK/write.err" ||
  { echo "card write failed:" >&2; tail -3 "$WORK/write.err" >&2; exit 1; }
plv site create "Taken" >/dev/null
plv site add-group "Taken" "Tower" >/dev/null

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
imports=()
for round in $(seq 1 "$ROUNDS"); do
  start=$(now_ms)
  "$PLV" card import "$WORK/card.img" "Taken" "Tower" 0 --yes >/dev/null 2>"$WORK/import.err" ||
    { echo "card import failed:" >&2; tail -3 "$WORK/import.err" >&2; exit 1; }
  ms=$(( $(now_ms) - start ))
  imports+=("$ms")
  echo "round $round: card import ${ms} ms"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "median card import: $(median "${imports[@]}") ms (aim: under 1000)"
