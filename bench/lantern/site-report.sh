#!/bin/bash
# Site report of a full site: 10 cars (a group of 8 and a group of 2), each with 50 stops named
# from the PI list and 10 advertisements, written by "plv site report". Prints the time and the
# size of each round against the goals (under 2 s, under 5 MB) and the median time. Runs in a
# private HOME; nothing outside the scratch folder is touched.
#
# usage: bench/lantern/site-report.sh PLV STOCKDIR [ROUNDS]
set -euo pipefail
PLV=$(realpath "$1")
STOCK=$(realpath "$2")
ROUNDS=${3:-5}
source "$(dirname "$0")/../private-home.sh"

plv site create "Bench Tower" >/dev/null
plv site add-group "Bench Tower" "North Bank" >/dev/null
for _ in $(seq 2 8); do plv site add-car "Bench Tower" "North Bank" >/dev/null; done
plv site add-group "Bench Tower" "South Bank" >/dev/null
plv site add-car "Bench Tower" "South Bank" >/dev/null
DATA=$(plv settings show --json | /usr/bin/python3 -c \
  'import json,sys; print(json.load(sys.stdin)["DataDir"])')

# 50 stops per car, named from the stock PI list in turn, and 10 advertisements.
plv site list --json | /usr/bin/python3 -c '
import json, sqlite3, sys
data = sys.argv[1]
names = [r[0] for r in sqlite3.connect(f"{data}/pilist1.abs").execute(
    "SELECT NAME FROM \"Table-pilist\" WHERE NAME <> \"\" ORDER BY PI")]
cars = [c["Folder"] for s in json.load(sys.stdin) for g in s["Groups"] for c in g["Cars"]]
assert len(cars) == 10, cars
for n, car in enumerate(cars):
    for table, count in (("pis", 50), ("ads", 10)):
        db = sqlite3.connect(f"{car}/{table}1.abs")
        db.execute(f"DELETE FROM \"Table-{table}\"")
        for idx in range(1, count + 1):
            label = names[(idx + n) % len(names)] if table == "pis" else ""
            db.execute(f"INSERT INTO \"Table-{table}\" (IDX, NAME) VALUES (?, ?)", (idx, label))
        db.commit()
        db.close()
' "$DATA"

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
times=()
for round in $(seq 1 "$ROUNDS"); do
  start=$(now_ms)
  plv site report "Bench Tower" --out "$WORK/report.pdf" >/dev/null
  ms=$(($(now_ms) - start))
  size=$(stat -c %s "$WORK/report.pdf")
  pages=$(pdfinfo "$WORK/report.pdf" | awk '/^Pages:/ {print $2}')
  echo "round $round: ${ms} ms, $size bytes, $pages pages (goals: < 2000 ms, < 5242880 bytes)"
  times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "median: ${median} ms"
