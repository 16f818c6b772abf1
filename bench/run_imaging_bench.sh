#!/usr/bin/env bash
# Runs the picture benchmarks with repetitions and prints their medians, then the SZZ encoding
# rate as a share of a plain memory copy of the same input bytes (both from the same run).
#
# usage: bench/run_imaging_bench.sh BUILD_DIR [REPETITIONS]
set -euo pipefail
BENCH="${1:?usage: $0 BUILD_DIR [REPETITIONS]}/bench/imaging_bench"
REPS=${2:-9}
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BENCH" --benchmark_repetitions="$REPS" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$OUT"
echo "benchmark (median of $REPS)                 cpu time      bytes/s"
grep '_median"' "$OUT" | awk -F, '{gsub(/"/, "", $1); printf "%-44s %10.3f %-3s %10.3g\n", $1, $4, $5, $6}'
awk -F, '/BM_Memcpy_Panel_median/ {m = $6} /BM_SZZEncode_Panel_median/ {e = $6}
    END {printf "SZZ encoding / memory copy of the same bytes: %.2f\n", e / m}' "$OUT"
