#!/usr/bin/env bash
# Scale run: builds a large sample project (default 1,000,000 wells) and runs the
# nightly batch scan of it (every data type, last 7 days, sorted change records,
# well data file), then prints wall and CPU time, peak memory and output sizes,
# and beside them the floor of the same work on the same project (the scan floor
# plus the export floor, bench_batch_floor) with the goals:
#   - the batch's CPU time at most 1.15 times the floor's;
#   - peak memory under 100 MB;
#   - with --compare-with, the CPU time grows at most 1.05 times as fast as the
#     wells (10.5 times from 100,000 to 1,000,000 wells).
# Not part of the test command: at a million wells it takes minutes and a few GB.
#
#   scripts/scale.sh [--wells N] [--dir DIR] [--bin DIR] [--rebuild] [--list]
#                    [--runs R] [--compare-with DIR] [--no-floor]
#     --wells N   wells of the project (default 1000000)
#     --dir DIR   where the project lives (default /tmp/rovaz-scale-N); a project
#                 already there is reused unless --rebuild
#     --bin DIR   folder holding rovazaviv and kovra-mkproject (default: this
#                 checkout's build, built if missing); bench_batch_floor is taken
#                 from there too, else from this checkout's build
#     --list      scan with a WSN list of every well instead of all wells
#     --runs R    run the batch (and each part of the floor) R times and take the
#                 least CPU time (default 1); every run's figures are printed
#     --compare-with DIR  a complete project of another size made by this script:
#                 the same batch runs on it too, and the CPU times are compared
#     --no-floor  the batch alone, without the floor and the goals
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
wells=1000000 dir="" bin="" rebuild=0 list=0 runs=1 compare="" floor=1
usage="usage: scripts/scale.sh [--wells N] [--dir DIR] [--bin DIR] [--rebuild] [--list] [--runs R] [--compare-with DIR] [--no-floor]"
while [ $# -gt 0 ]; do
  case "$1" in
    --wells) wells="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --rebuild) rebuild=1; shift ;;
    --list) list=1; shift ;;
    --runs) runs="$2"; shift 2 ;;
    --compare-with) compare="$2"; shift 2 ;;
    --no-floor) floor=0; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
case "$wells" in ''|*[!0-9]*) echo "scale.sh: --wells takes a number" >&2; exit 2 ;; esac
case "$runs" in ''|0|*[!0-9]*) echo "scale.sh: --runs takes a positive number" >&2; exit 2 ;; esac
dir="${dir:-/tmp/rovaz-scale-$wells}"
if [ -z "$bin" ]; then
  if [ ! -x "$here/build/src/app/rovazaviv" ] || [ ! -x "$here/build/tools/kovra-mkproject" ]; then
    "$here/scripts/setup.sh" "$here/build" >/dev/null
  fi
  app="$here/build/src/app/rovazaviv" mk="$here/build/tools/kovra-mkproject"
  floorbin="$here/build/bench/bench_batch_floor"
else
  app="$bin/rovazaviv" mk="$bin/kovra-mkproject"
  floorbin="$bin/bench_batch_floor"
  [ -x "$floorbin" ] || floorbin="$here/build/bench/bench_batch_floor"
fi
if ! command -v /usr/bin/time >/dev/null 2>&1 && [ ! -x /usr/bin/time ]; then
  echo "scale.sh: needs /usr/bin/time (package 'time')" >&2; exit 2
fi
if [ "$floor" = 1 ] && [ ! -x "$floorbin" ]; then
  if [ -z "$bin" ]; then
    cmake --build "$here/build" --target bench_batch_floor >/dev/null
  fi
  if [ ! -x "$floorbin" ]; then
    echo "scale.sh: no bench_batch_floor at $floorbin (build the target, or --no-floor)" >&2
    exit 2
  fi
fi
if [ -n "$compare" ] && [ ! -f "$compare/.complete" ]; then
  echo "scale.sh: $compare holds no complete project made by this script" >&2; exit 2
fi

# Goals.
goal_floor=1.15        # the batch's CPU time against the floor's
goal_peak_mb=100       # peak memory, MB (10^6 bytes)
goal_growth=1.05       # CPU growth against the growth of the wells

fromdate=2026-12-08 thrudate=2026-12-14
mkdir -p "$dir"
if [ "$rebuild" = 1 ] || [ ! -f "$dir/.complete" ]; then
  rm -f "$dir/.complete"
  echo "==> Building a project of $wells wells in $dir"
  /usr/bin/time -f '    built in %e s wall, %U+%S s CPU, peak %M KiB' \
    "$mk" "$dir" --wells "$wells" --name scale --today "$thrudate" --replace
  echo "$wells" > "$dir/.complete"
fi

# The wells of a project made by this script.
project_wells() {
  local n
  n="$(head -n 1 "$1/.complete" 2>/dev/null || true)"
  case "$n" in ''|*[!0-9]*) n="$(sqlite3 "$1/scale/kovra.db" "SELECT count(*) FROM wells")" ;; esac
  echo "$n"
}

# Runs the nightly batch on the project in $1 `runs` times; sets best_cpu,
# best_wall (of the run with the least CPU), max_peak (KiB), status, and leaves the
# outputs of the last run in $1/out.
run_batch() {
  local d="$1" data="$1/scale" reports="$1/reports" out="$1/out" wsnlist="" r
  rm -rf "$reports" "$out"; mkdir -p "$reports" "$out"
  if [ "$list" = 1 ]; then
    wsnlist="$d/all.wsn"
    # every WSN the project holds (the sample's WSNs do not start at 1)
    sqlite3 "$data/kovra.db" "SELECT wsn FROM wells ORDER BY wsn" > "$wsnlist"
  fi
  cat > "$d/nightly.ini" <<INI
[SETTINGS]
REPORTDIR=$reports
SINGLEPROJECTMODE=1
SINGLEPROJECT=$d/scale.ini
SINGLEWSNLIST=$wsnlist
AUTODAYSMODE=0
FROMDATE=$fromdate
THRUDATE=$thrudate
WRITEKWDFILE=1
SORTRECS=1
TIMESTAMP=1
INI
  best_cpu="" best_wall="" max_peak=0 status=0
  for r in $(seq 1 "$runs"); do
    rm -f "$data/RovazAvivChanges.txt" "$data/RovazAvivChanges.kov"
    local st=0 wall user sys peak cpu
    QT_QPA_PLATFORM=offscreen /usr/bin/time -o "$out/time" -f '%e %U %S %M' \
      "$app" "$d/nightly.ini" || st=$?
    read -r wall user sys peak < "$out/time"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    printf '  run %d: exit %d, wall %s s, CPU %s s (user %s, system %s), peak %.1f MiB\n' \
      "$r" "$st" "$wall" "$cpu" "$user" "$sys" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
    [ "$st" = 0 ] || status=$st
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then
      best_cpu=$cpu best_wall=$wall best_user=$user best_sys=$sys
    fi
    if [ "$peak" -gt "$max_peak" ]; then max_peak=$peak; fi
  done
  cp "$data/RovazAvivChanges.txt" "$data/RovazAvivChanges.kov" "$out/" 2>/dev/null || true
  local report
  report="$(ls -t "$reports"/RovazAvivChanges*.TXT 2>/dev/null | head -n 1 || true)"
  if [ -n "$report" ]; then cp "$report" "$out/report.txt"; fi
  return 0
}

verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "met" : "MISSED") }'; }

mode="$([ "$list" = 1 ] && echo "WSN list of every well" || echo "all wells")"
echo "==> Batch scan of $wells wells ($mode), every data type, sorted, with the well data file"
run_batch "$dir"
data="$dir/scale" out="$dir/out"
printf '  wells:              %d\n' "$wells"
printf '  exit status:        %d\n' "$status"
printf '  wall time:          %s s\n' "$best_wall"
printf '  CPU time:           %s s (user %s, system %s)%s\n' "$best_cpu" "$best_user" "$best_sys" \
  "$([ "$runs" -gt 1 ] && echo ", least of $runs runs")"
printf '  peak memory:        %.1f MiB\n' "$(awk -v k="$max_peak" 'BEGIN { print k / 1024 }')"
printf '  database:           %s bytes\n' "$(stat -c %s "$data"/*.db 2>/dev/null | head -n 1)"
for f in RovazAvivChanges.txt RovazAvivChanges.kov; do
  if [ -f "$out/$f" ]; then
    printf '  %-19s %s bytes, %s lines\n' "$f:" "$(stat -c %s "$out/$f")" "$(wc -l < "$out/$f")"
  else
    printf '  %-19s missing\n' "$f:"
  fi
done
echo "  outputs kept in:    $out"
[ "$status" = 0 ] || exit "$status"

if [ "$floor" = 1 ]; then
  echo "==> Floor of the same work on the same project (scan floor + export floor)"
  floorargs=(--data "$data" --from "$fromdate" --thru "$thrudate" --changes "$out/RovazAvivChanges.txt"
             --kov "$out/RovazAvivChanges.kov" --runs "$runs")
  if [ "$list" = 1 ]; then floorargs+=(--list "$dir/all.wsn"); fi
  floorout="$("$floorbin" "${floorargs[@]}")" || {
    echo "  the floor does not match the batch's outputs: no ratio" >&2; exit 1; }
  printf '%s\n' "$floorout" | grep -v '^FLOOR '
  ftotal="$(printf '%s\n' "$floorout" | sed -n 's/^FLOOR .*total=\([0-9.]*\).*/\1/p')"
  [ -n "$ftotal" ] || { echo "scale.sh: no figures from bench_batch_floor" >&2; exit 1; }
  ratio=$(awk -v c="$best_cpu" -v f="$ftotal" 'BEGIN { printf "%.2f", c / f }')
  peakmb=$(awk -v k="$max_peak" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
  echo "==> Side by side at $wells wells ($mode)"
  printf '  batch:              %s s CPU, %s s wall\n' "$best_cpu" "$best_wall"
  printf '  floor:              %s s CPU (scan floor + export floor)\n' "$ftotal"
  v=$(verdict "$ratio" "$goal_floor")
  printf '  ratio batch / floor: %s   goal <= %s: %s\n' "$ratio" "$goal_floor" "$v"
  v=$(awk -v p="$peakmb" -v g="$goal_peak_mb" 'BEGIN { print (p < g ? "met" : "MISSED") }')
  printf '  peak memory:        %s MB   goal under %s MB: %s\n' "$peakmb" "$goal_peak_mb" "$v"
fi

if [ -n "$compare" ]; then
  other=$(project_wells "$compare")
  echo "==> The same batch on $compare ($other wells, $mode)"
  small_cpu_of_main=$best_cpu
  run_batch "$compare"
  [ "$status" = 0 ] || exit "$status"
  if [ "$other" -gt "$wells" ]; then
    big=$other big_cpu=$best_cpu small=$wells small_cpu=$small_cpu_of_main
  else
    big=$wells big_cpu=$small_cpu_of_main small=$other small_cpu=$best_cpu
  fi
  growth=$(awk -v a="$big_cpu" -v b="$small_cpu" 'BEGIN { printf "%.2f", a / b }')
  limit=$(awk -v g="$goal_growth" -v a="$big" -v b="$small" 'BEGIN { printf "%.2f", g * a / b }')
  v=$(verdict "$growth" "$limit")
  printf '  CPU at %d wells / CPU at %d wells: %s s / %s s = %s times   goal <= %s times: %s\n' \
    "$big" "$small" "$big_cpu" "$small_cpu" "$growth" "$limit" "$v"
fi
exit 0
