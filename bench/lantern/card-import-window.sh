#!/bin/bash
# Taking over a unit's card into a car in the lantern window, as the technician waits for it: a
# full lantern-line car's card (50 stops, 50 ads, the last one a custom picture by its own
# name) is written into a card image once, then the window (offscreen) takes it over into a new
# car ROUNDS times, and prints each round's time until its first question (the name of the
# custom picture, "Save"), the timed notices' share, the longest event-loop gap and a digest of
# the stored result (aim: under 1 s). With a second bench program (another build) the two
# take turns in every round and both medians are printed side by side. Runs in a private
# HOME; nothing outside the scratch folder is touched.
#
# usage: bench/lantern/card-import-window.sh PLV STOCKDIR BENCH [ROUNDS] [OTHER_BENCH]
# BENCH: build/bench/lantern_import_bench.
set -euo pipefail
PLV=$(realpath "$1")
STOCK=$(realpath "$2")
BENCHES=("$(realpath "$3")")
ROUNDS=${4:-5}
[ -n "${5:-}" ] && BENCHES+=("$(realpath "$5")")
MODEL=
source "$(dirname "$0")/full-car.sh"
# Advertisement 50 by a name of its own, as a custom picture the technician imported: taking
# the card over asks for its name on the import panel ("Save"), the import's question.
cp "$ADS/50.PNG" "$ADS/Lobby Promo.PNG"
/usr/bin/python3 - "$CAR/ads1.abs" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('UPDATE "Table-ads" SET NAME = ? WHERE IDX = 50', ("Lobby Promo",))
db.commit()
db.close()
PY

"$PLV" card lantern "Bench" "Tower" 0 --to "$WORK/card.img" --size 256 >/dev/null 2>"$WORK/write.err" ||
  { echo "card write failed:" >&2; tail -3 "$WORK/write.err" >&2; exit 1; }
plv site create "Taken" >/dev/null
plv site add-group "Taken" "Tower" >/dev/null

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A asks gaps
for round in $(seq 1 "$ROUNDS"); do
  for b in "${!BENCHES[@]}"; do
    line=$("${BENCHES[$b]}" "$STOCK" "$WORK/card.img" "Taken" "Tower" 1 2>"$WORK/bench.err" | grep '^round') ||
      { echo "window import failed:" >&2; tail -5 "$WORK/bench.err" >&2; exit 1; }
    echo "bench $((b + 1)) ${line}"
    ask=$(sed -E 's/.*after ([0-9]+) ms.*/\1/' <<<"$line")
    gap=$(sed -E 's/.*gap ([0-9]+) ms.*/\1/' <<<"$line")
    asks[$b]="${asks[$b]:-} $ask"
    gaps[$b]="${gaps[$b]:-} $gap"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for b in "${!BENCHES[@]}"; do
  # shellcheck disable=SC2086
  echo "bench $((b + 1)) (${BENCHES[$b]}): median first question $(median ${asks[$b]}) ms (aim: under 1000)," \
       "median longest event-loop gap $(median ${gaps[$b]}) ms"
done
