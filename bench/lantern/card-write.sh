#!/bin/bash
# Whole-card comparison: a full lantern-line car (50 stops with pictures and announcements,
# 50 advertisements, clock on) written into a card image by "plv card lantern", side by side
# with copying the finished card's files into a fresh image with mtools: first with an empty
# picture cache (a fresh account), then the same car again. Prints each round and the median
# ratios. Runs in a private HOME; nothing outside the scratch folder is touched.
#
# usage: bench/lantern/card-write.sh PLV STOCKDIR [ROUNDS] [MODEL]
# MODEL (1-6, as "plv lantern defaults --model") gives the car that model's default records;
# 6, the TQN, writes PNG pictures instead of device bitmaps.
set -euo pipefail
PLV=$(realpath "$1")
STOCK=$(realpath "$2")
ROUNDS=${3:-5}
MODEL=${4:-}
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

if [ -n "$MODEL" ]; then
  plv lantern defaults "$CAR" --group 1 --car 0 --model "$MODEL" >/dev/null
fi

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

# Advertisements 29-50 are custom imports: a distinct picture each (so that no two share a
# cache entry), at the size of the standard ones.
ADS=$(plv --prog "$STOCK" settings show --json | /usr/bin/python3 -c \
  'import json,sys; print(json.load(sys.stdin)["AdsSrcDir"])')
for idx in $(seq 29 50); do
  convert -seed "$idx" -size 960x800 plasma:fractal "PNG32:$ADS/$idx.PNG"
done

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
CACHE=$HOME/.cache/plv-manager-tqn
write_card() { # prints the milliseconds of one card write into $WORK/card.img
  rm -f "$WORK/card.img"
  local start
  start=$(now_ms)
  /usr/bin/time -o "$WORK/write.time" -f "%M" \
    "$PLV" card lantern "Bench" "Tower" 0 --to "$WORK/card.img" --size $SIZE_MIB 2>"$WORK/write.err" ||
    { echo "card write failed:" >&2; tail -3 "$WORK/write.err" >&2; exit 1; }
  echo $(( $(now_ms) - start ))
}
first=()
again=()
for round in $(seq 1 "$ROUNDS"); do
  # First write: an empty picture cache, as on a fresh account.
  rm -rf "$CACHE"
  first_ms=$(write_card)
  first_kb=$(cat "$WORK/write.time")
  rm -rf "$WORK/files" && mkdir "$WORK/files"
  mcopy -s -n -i "$WORK/card.img" '::/*' "$WORK/files/"
  # The same car again: every picture comes from the cache.
  again_ms=$(write_card)

  rm -f "$WORK/copy.img"
  start=$(now_ms)
  mkfs.fat -C -F 32 -n QV-64-3_PLV "$WORK/copy.img" $((SIZE_MIB * 1024)) >/dev/null
  mcopy -s -i "$WORK/copy.img" "$WORK/files/"* ::/
  copy_ms=$(( $(now_ms) - start ))

  files=$(find "$WORK/files" -type f | wc -l)
  r1=$(/usr/bin/python3 -c "print(f'{$first_ms / max($copy_ms, 1):.2f}')")
  r2=$(/usr/bin/python3 -c "print(f'{$again_ms / max($copy_ms, 1):.2f}')")
  first+=("$r1")
  again+=("$r2")
  echo "round $round: first write ${first_ms} ms (peak $((first_kb / 1024)) MB), again ${again_ms} ms," \
       "mtools copy ${copy_ms} ms ($files files), ratios $r1 / $r2"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "median ratio, first write on a fresh account / plain copy: $(median "${first[@]}") (aim: at most 6)"
echo "median ratio, the same car written again / plain copy:     $(median "${again[@]}") (aim: at most 2)"
