#!/bin/bash
# Whole-card comparison: a full lantern-line car (50 stops with pictures and announcements,
# 50 advertisements, clock on) written into a card image by "plv card lantern", side by side
# with copying the finished card's files into a fresh image with mtools. Prints each round and
# the median ratio. Runs in a private HOME; nothing outside the scratch folder is touched.
#
# usage: bench/lantern/card-write.sh PLV STOCKDIR [ROUNDS]
set -euo pipefail
PLV=$(realpath "$1")
STOCK=$(realpath "$2")
ROUNDS=${3:-5}
SIZE_MIB=256
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share XDG_CONFIG_HOME=$WORK/home/.config
export XDG_DOCUMENTS_DIR=$WORK/home/Documents XDG_RUNTIME_DIR=$WORK/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$STOCK"

plv() { "$PLV" "$@"; }
plv site create "Bench" >/dev/null
plv site add-group "Bench" "Tower" >/dev/null
CAR=$(plv site list --json | /usr/bin/python3 -c \
  'import json,sys; print(json.load(sys.stdin)[0]["Groups"][0]["Cars"][0]["Folder"])')

# 50 stops (names from the PI list for some of them) and 50 advertisements.
/usr/bin/python3 - "$CAR" <<'PY'
import sqlite3, sys
car = sys.argv[1]
for table, name in (("pis", "pis1.abs"), ("ads", "ads1.abs")):
    db = sqlite3.connect(f"{car}/{name}")
    db.execute(f'DELETE FROM "Table-{table}"')
    for idx in range(1, 51):
        label = ""
        if table == "pis" and idx % 10 == 0:
            label = "BLANK"
        db.execute(f'INSERT INTO "Table-{table}" (IDX, NAME) VALUES (?, ?)', (idx, label))
    db.commit()
    db.close()
PY

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
ratios=()
for round in $(seq 1 "$ROUNDS"); do
  rm -f "$WORK/card.img" "$WORK/copy.img"
  start=$(now_ms)
  plv card lantern "Bench" "Tower" 0 --to "$WORK/card.img" --size $SIZE_MIB 2>/dev/null
  write_ms=$(( $(now_ms) - start ))

  rm -rf "$WORK/files" && mkdir "$WORK/files"
  mcopy -s -n -i "$WORK/card.img" '::/*' "$WORK/files/"
  start=$(now_ms)
  mkfs.fat -C -F 32 -n QV-64-3_PLV "$WORK/copy.img" $((SIZE_MIB * 1024)) >/dev/null
  mcopy -s -i "$WORK/copy.img" "$WORK/files/"* ::/
  copy_ms=$(( $(now_ms) - start ))

  files=$(find "$WORK/files" -type f | wc -l)
  ratio=$(/usr/bin/python3 -c "print(f'{$write_ms / max($copy_ms, 1):.2f}')")
  ratios+=("$ratio")
  echo "round $round: plv card lantern ${write_ms} ms, mtools copy ${copy_ms} ms ($files files), ratio $ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "median ratio (card write / plain copy): $median (aim: at most 3)"
