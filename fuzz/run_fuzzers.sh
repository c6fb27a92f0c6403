#!/bin/sh
# Runs fuzz targets one after another, each for a set time, on a working
# corpus that starts from the seeds and keeps what the fuzzer finds.
# Usage: fuzz/run_fuzzers.sh <build folder> <seconds> [target ...]
# (targets by short name: header_readers, midi_reader, ...; default all).
# Crashes land in <build>/fuzz-artifacts/<target>/; the last lines of each
# run's log (executions, cov, ft) are printed.
set -eu
build=$1
seconds=$2
shift 2
targets=${*:-"header_readers midi_reader wav_header ogg_decoder settings media_reader add_file source_decode simulated_cd cue_sheet"}
status=0
for target in $targets; do
  work="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$(dirname "$log")"
  if ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
     UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts" \
       "$work" "$build/corpus/$target" >"$log" 2>&1; then
    echo "$target: clean"
  else
    echo "$target: FAILED (see $log)"
    status=1
  fi
  grep -E "^#[0-9]+.*(DONE|pulse|REDUCE|NEW)" "$log" | tail -1
  grep -E "stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$log"
done
exit $status
