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
source "$(dirname "$0")/full-car.sh"

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
CACHE=$HOME/.cache/plv-manager-tqn
write_card() { # prints the milliseconds of one card write into $WORK/card.img
  rm -f "$WORK/card.img"
  local start
  start=$(now_ms)
  /usr/bin/time -o "$WORK/write.time" -f "%M" \
    "$PLV" card lantern "Bench" "Tower" 0 --to "$WORK/card.img" --size $SIZE_MIB >"$WORK/write.out" 2>"$WORK/write.err" ||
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
worst() { printf '%s\n' "$@" | sort -n | tail -1; }
echo "median ratio, first write on a fresh account / plain copy: $(median "${first[@]}")" \
     "(worst round $(worst "${first[@]}"); aim: at most 2)"
echo "median ratio, the same car written again / plain copy:     $(median "${again[@]}")" \
     "(worst round $(worst "${again[@]}"); aim: at most 1.2 in every round)"
