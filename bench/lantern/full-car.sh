# Shared by the lantern card benchmarks (sourced): a private HOME in a scratch folder and a
# full lantern-line car in it, site "Bench", group "Tower", car 0: 50 stops with pictures and
# announcements, 50 advertisements (29-50 custom imports, a distinct picture each), clock on.
# Expects PLV, STOCK and MODEL (may be empty) to be set; sets WORK and CAR.
source "$(dirname "${BASH_SOURCE[0]}")/../private-home.sh"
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

