#!/bin/bash
# Card viewer speed on a full lantern-line car (50 stops, 50 advertisements, clock on): the
# card is written once with "plv card lantern", then "plv card render" draws all its screens
# (goal: under 3 s) and viewer_bench times the first screen the window shows (goal: under
# 0.5 s) and all screens in process. Runs in a private HOME; nothing outside the scratch folder
# is touched.
#
# usage: bench/viewer/card-render.sh PLV VIEWER_BENCH STOCKDIR [ROUNDS] [MODEL]
set -euo pipefail
PLV=$(realpath "$1")
BENCH=$(realpath "$2")
STOCK=$(realpath "$3")
ROUNDS=${4:-5}
MODEL=${5:-}
source "$(dirname "$0")/../private-home.sh"

plv site create "Bench" >/dev/null
plv site add-group "Bench" "Tower" >/dev/null
CAR=$(plv site list --json | /usr/bin/python3 -c \
  'import json,sys; print(json.load(sys.stdin)[0]["Groups"][0]["Cars"][0]["Folder"])')
if [ -n "$MODEL" ]; then
  plv lantern defaults "$CAR" --group 1 --car 0 --model "$MODEL" >/dev/null
fi
/usr/bin/python3 - "$CAR" <<'PY'
import sqlite3, struct, sys
car = sys.argv[1]
for table, name in (("pis", "pis1.abs"), ("ads", "ads1.abs")):
    db = sqlite3.connect(f"{car}/{name}")
    db.execute(f'DELETE FROM "Table-{table}"')
    for idx in range(1, 51):
        # Advertisements from the standard set 01-28, which every installation has.
        label = "" if table == "pis" else "%02d" % ((idx - 1) % 28 + 1)
        db.execute(f'INSERT INTO "Table-{table}" (IDX, NAME) VALUES (?, ?)', (idx, label))
    db.commit()
    db.close()
# The clock strip on: SU_Flag1 (offset 26) bit 10.
with open(f"{car}/SETUP.CFG", "r+b") as f:
    f.seek(26)
    flags = struct.unpack("<H", f.read(2))[0] | 0x400
    f.seek(26)
    f.write(struct.pack("<H", flags))
PY
plv card lantern "Bench" "Tower" 0 --to "$WORK/card.img" --size 256 >/dev/null 2>"$WORK/write.err" ||
  { echo "card write failed:" >&2; tail -3 "$WORK/write.err" >&2; exit 1; }
mkdir "$WORK/files"
MTOOLS_SKIP_CHECK=1 mcopy -s -n -i "$WORK/card.img" '::/*' "$WORK/files/"

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
times=()
for round in $(seq 1 "$ROUNDS"); do
  rm -rf "$WORK/out"
  start=$(now_ms)
  "$PLV" card render "$WORK/files" --out "$WORK/out" >/dev/null
  ms=$(( $(now_ms) - start ))
  times+=("$ms")
  echo "round $round: plv card render $(ls "$WORK/out" | wc -l) pictures in $ms ms"
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "plv card render median: $(echo "$sorted" | sed -n "$(( (ROUNDS + 1) / 2 ))p") ms (goal < 3000)"
"$BENCH" "$WORK/files" "$ROUNDS"
echo "(goal: first screen < 500 ms)"
