#!/usr/bin/env bash
# Runs every libFuzzer binary of a -DPLV_FUZZ=ON build in turn, one process on one core, each for
# its share of the time, starting from the committed corpus. New inputs go to WORK/corpus/<name>,
# crashes, hangs and sanitizer reports to WORK/artifacts/<name>/. Prints one line per target:
# runs, seconds, new corpus entries, findings. A run that stops on a finding is resumed for the
# rest of the target's time, so one finding does not end the campaign.
#   tests/fuzz/campaign.sh BUILD-FUZZ-DIR WORK-DIR SECONDS-PER-TARGET [TARGET...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"; work="$2"; per="$3"; shift 3
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(ls "$here/corpus")
fi
mkdir -p "$work"; work="$(cd "$work" && pwd)"
printf '%-16s %10s %6s %6s %s\n' target runs secs new findings
for t in "${targets[@]}"; do
  fuzzer="$build/tests/fuzz/${t}_fuzzer"
  [ -x "$fuzzer" ] || { echo "$t: no fuzzer binary"; continue; }
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t" "$work/logs/$t"
  runs=0; start=$SECONDS; round=0
  while left=$((per - (SECONDS - start))); [ "$left" -gt 5 ]; do
    round=$((round + 1)); began=$SECONDS
    (cd "$work/logs/$t" &&
      ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
        "$fuzzer" -jobs=1 -workers=1 -max_total_time="$left" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/$t/" \
        "$work/corpus/$t" "$here/corpus/$t" >"round$round.out" 2>&1)
    n=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$work/logs/$t"/fuzz-*.log 2>/dev/null |
      tail -1 | grep -o '[0-9]*$')
    runs=$((runs + ${n:-0}))
    mv "$work/logs/$t/fuzz-0.log" "$work/logs/$t/round$round.log" 2>/dev/null
    [ $((SECONDS - began)) -ge 10 ] || break # stops at once: look at the round's output
  done
  printf '%-16s %10s %6s %6s %s\n' "$t" "$runs" $((SECONDS - start)) \
    "$(ls "$work/corpus/$t" | wc -l)" "$(ls "$work/artifacts/$t" | tr '\n' ' ')"
done
