#!/usr/bin/env bash
# The fuzz targets (fuzz/): builds them with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/, then
#   scripts/fuzz.sh check
#       replays every target's committed corpus (fuzz/corpus/TARGET) and runs a
#       fixed-seed, bounded number of executions per target (the test command's step);
#   scripts/fuzz.sh run [SECONDS] [TARGET...]
#       a campaign of SECONDS (default 900) per target, on all cores but one. New
#       inputs go to build-fuzz/work/TARGET, findings (crash-*, timeout-*, leak-*) to
#       build-fuzz/findings/TARGET; add a finding to fuzz/corpus/TARGET once it is fixed;
#   scripts/fuzz.sh merge [TARGET...]
#       adds the inputs of build-fuzz/work/TARGET that reach new code to fuzz/corpus/TARGET.
# The committed corpus is never written by check or run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-fuzz"
targets=(fuzz_ini fuzz_wsn_list fuzz_change_file fuzz_project_list fuzz_short_date fuzz_database)
# fixed-seed executions per target in check: enough to pass the seeds' neighbourhood,
# small enough that the whole step takes a few minutes on two cores
declare -A check_runs=(
  [fuzz_ini]=60000 [fuzz_wsn_list]=10000 [fuzz_change_file]=8000
  [fuzz_project_list]=10000 [fuzz_short_date]=200000 [fuzz_database]=1000
)
max_len=4096
[ -n "${ROVAZ_FUZZ_MAX_LEN:-}" ] && max_len="$ROVAZ_FUZZ_MAX_LEN"

build_targets() {
  CC=clang CXX=clang++ cmake -S "$here/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
}

len_for() {  # the database target needs room for a whole small database file
  if [ "$1" = fuzz_database ]; then echo 131072; else echo "$max_len"; fi
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cmd="${1:-check}"
shift || true
case "$cmd" in
  check)
    build_targets
    for t in "${targets[@]}"; do
      corpus="$here/fuzz/corpus/$t"
      work="$(mktemp -d)"
      trap 'rm -rf "$work"' EXIT
      start=$SECONDS
      # every committed input once
      "$build/$t" -runs=0 -artifact_prefix="$work/" "$corpus" >"$work/replay.log" 2>&1 \
        || { cat "$work/replay.log"; echo "fuzz replay FAILED: $t"; exit 1; }
      # then a fixed-seed bounded run from the corpus; new inputs go to a scratch folder
      "$build/$t" -seed=1 -runs="${check_runs[$t]}" -max_len="$(len_for "$t")" -timeout=20 \
        -rss_limit_mb=2048 -artifact_prefix="$work/" "$work" "$corpus" >"$work/run.log" 2>&1 \
        || { tail -60 "$work/run.log"; echo "fuzz run FAILED: $t (input kept as $work/crash-*)"; trap - EXIT; exit 1; }
      echo "fuzz $t: corpus $(ls "$corpus" | wc -l) inputs replayed, ${check_runs[$t]} executions, $((SECONDS - start)) s"
      rm -rf "$work"
      trap - EXIT
    done
    ;;
  run)
    seconds="${1:-900}"
    shift || true
    [ $# -gt 0 ] && targets=("$@")
    build_targets
    jobs=$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))
    for t in "${targets[@]}"; do
      mkdir -p "$build/work/$t" "$build/findings/$t"
      echo "campaign $t: $seconds s, $jobs worker(s)"
      # workers write their logs (fuzz-N.log) into the findings folder
      (cd "$build/findings/$t" && "$build/$t" -max_total_time="$seconds" \
        -max_len="$(len_for "$t")" -timeout=20 -rss_limit_mb=2048 -jobs="$jobs" -workers="$jobs" \
        -artifact_prefix="$build/findings/$t/" "$build/work/$t" "$here/fuzz/corpus/$t" \
        >campaign.log 2>&1) || true
      grep -h -E "Done [0-9]+ runs|ERROR: " "$build/findings/$t"/fuzz-*.log 2>/dev/null | sort | uniq -c || true
      if ls "$build/findings/$t" | grep -E '^(crash|timeout|leak|oom|slow-unit)-'; then
        echo "  findings above: $build/findings/$t"
      else
        echo "  no findings"
      fi
    done
    ;;
  merge)
    [ $# -gt 0 ] && targets=("$@")
    build_targets
    for t in "${targets[@]}"; do
      [ -d "$build/work/$t" ] || continue
      "$build/$t" -merge=1 -max_len="$(len_for "$t")" "$here/fuzz/corpus/$t" "$build/work/$t"
    done
    ;;
  *)
    echo "usage: $0 check | run [SECONDS] [TARGET...] | merge [TARGET...]" >&2
    exit 2
    ;;
esac
