#!/usr/bin/env bash
# Runs every libFuzzer target built in build/fuzz for SECONDS each, one after another, on a fresh copy of its
# corpus (tests/fuzz/corpus/<target>/ is only read) in build/fuzz/corpus/<target>/, where the inputs it adds stay
# until the next run; a failing input lands in build/fuzz/artifacts/. Prints one line per target; exits non-zero
# when any target fails.
#   scripts/fuzz.sh SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS}
build=build/fuzz

mapfile -t targets < <(cd tests/fuzz && ls -1 *_fuzz.cpp | sed 's/\.cpp$//')
mkdir -p "$build/artifacts" "$build/logs" "$build/corpus"
export UBSAN_OPTIONS=print_stacktrace=1
status=0
for target in "${targets[@]}"; do
  binary=$build/tests/fuzz/$target
  work=$build/corpus/$target
  log=$build/logs/$target.log
  rm -rf "$work"
  cp -r "tests/fuzz/corpus/$target" "$work"
  # -timeout: an input this slow is a fault (a runaway loop), not patience; -rss_limit_mb: nor is one this large.
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$work" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${seconds} s, ${runs:-?} inputs, no fault"
  else
    status=1
    echo "fuzz $target: FAILED (log $log, input in $build/artifacts/)"
    grep -E -A 30 '^==[0-9]+==ERROR|runtime error|^SUMMARY|deadly signal|Test unit written' "$log" | head -60 || tail -40 "$log"
  fi
done
exit $status
