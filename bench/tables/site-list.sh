#!/bin/bash
# Site list: the wall-clock time and the number of disk syncs (fdatasync/fsync, counted with
# strace) of "plv site list" over a site store of 10, 100 and 1,000 sites (a listing opens every
# site's own table of cars). The first site is made by plv itself; the others are copies of its folder
# with their rows added to the site table, so every table file is one plv wrote. Runs in a
# private HOME below the scratch folder (on disk, not tmpfs, so syncs cost what they cost).
#
# usage: bench/tables/site-list.sh PLV STOCKDIR [COUNTS...]   (default counts: 10 100 1000)
set -euo pipefail
PLV=$(realpath "$1")
STOCK=$(realpath "$2")
shift 2
COUNTS=("$@")
[ ${#COUNTS[@]} -eq 0 ] && COUNTS=(10 100 1000)
command -v strace >/dev/null || { echo "strace is needed (scripts/setup-deps.sh)"; exit 2; }
WORK=$(mktemp -d "${TMPDIR:-/var/tmp}/plv-site-list.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

printf '%8s %10s %8s %s\n' sites time_ms syncs "syncs of a second listing"
for count in "${COUNTS[@]}"; do
  export HOME=$WORK/$count XDG_DATA_HOME=$WORK/$count/.local/share
  export XDG_CONFIG_HOME=$WORK/$count/.config XDG_DOCUMENTS_DIR=$WORK/$count/Documents
  export XDG_RUNTIME_DIR=$WORK/$count/run QT_QPA_PLATFORM=offscreen
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cd "$STOCK"
  "$PLV" site create "Site0000" >/dev/null
  SITES=$("$PLV" settings show --json | /usr/bin/python3 -c \
    'import json,sys; print(json.load(sys.stdin)["SitesDir"])')
  /usr/bin/python3 - "$SITES" "$count" <<'PY'
import shutil, sqlite3, sys
sites, count = sys.argv[1], int(sys.argv[2])
db = sqlite3.connect(f"{sites}/sites1.abs")
for n in range(1, count):
    name = f"Site{n:04d}"
    shutil.copytree(f"{sites}/Site0000", f"{sites}/{name}")
    db.execute('INSERT INTO "Table-sites" (NAME, GROUPS) VALUES (?, 1)', (name,))
db.commit()
db.close()
PY
  sync
  # The first listing after the store was built, then a second one.
  counts=()
  for round in 1 2; do
    start=$(now_ms)
    strace -f -c -e trace=fdatasync,fsync -o "$WORK/strace.$count.$round" \
      "$PLV" site list >/dev/null
    ms=$(( $(now_ms) - start ))
    syncs=$(awk '$NF=="fdatasync"||$NF=="fsync"{s+=$4} END{print s+0}' "$WORK/strace.$count.$round")
    counts+=("$syncs")
    [ "$round" = 1 ] && first_ms=$ms
  done
  # Time without strace (strace slows every system call).
  start=$(now_ms)
  "$PLV" site list >/dev/null
  ms=$(( $(now_ms) - start ))
  printf '%8s %10s %8s %s\n' "$count" "$ms" "${counts[0]}" "${counts[1]}"
done
