#!/usr/bin/env bash
# Scale run: builds a large sample project (default 1,000,000 wells) and runs the
# nightly batch scan of it (every data type, last 7 days, sorted change records,
# well data file), then prints wall and CPU time, peak memory and output sizes.
# Not part of the test command: at a million wells it takes minutes and a few GB.
#
#   scripts/scale.sh [--wells N] [--dir DIR] [--bin DIR] [--rebuild] [--list]
#     --wells N   wells of the project (default 1000000)
#     --dir DIR   where the project lives (default /tmp/rovaz-scale-N); a project
#                 already there is reused unless --rebuild
#     --bin DIR   folder holding rovazaviv and kovra-mkproject (default: this
#                 checkout's build, built if missing)
#     --list      scan with a WSN list of every well instead of all wells
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
wells=1000000 dir="" bin="" rebuild=0 list=0
while [ $# -gt 0 ]; do
  case "$1" in
    --wells) wells="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --rebuild) rebuild=1; shift ;;
    --list) list=1; shift ;;
    *) echo "usage: scripts/scale.sh [--wells N] [--dir DIR] [--bin DIR] [--rebuild] [--list]" >&2
       exit 2 ;;
  esac
done
case "$wells" in ''|*[!0-9]*) echo "scale.sh: --wells takes a number" >&2; exit 2 ;; esac
dir="${dir:-/tmp/rovaz-scale-$wells}"
if [ -z "$bin" ]; then
  if [ ! -x "$here/build/src/app/rovazaviv" ] || [ ! -x "$here/build/tools/kovra-mkproject" ]; then
    "$here/scripts/setup.sh" "$here/build" >/dev/null
  fi
  app="$here/build/src/app/rovazaviv" mk="$here/build/tools/kovra-mkproject"
else
  app="$bin/rovazaviv" mk="$bin/kovra-mkproject"
fi
if ! command -v /usr/bin/time >/dev/null 2>&1 && [ ! -x /usr/bin/time ]; then
  echo "scale.sh: needs /usr/bin/time (package 'time')" >&2; exit 2
fi

mkdir -p "$dir"
ini="$dir/scale.ini" data="$dir/scale"
if [ "$rebuild" = 1 ] || [ ! -f "$dir/.complete" ]; then
  rm -f "$dir/.complete"
  echo "==> Building a project of $wells wells in $dir"
  /usr/bin/time -f '    built in %e s wall, %U+%S s CPU, peak %M KiB' \
    "$mk" "$dir" --wells "$wells" --name scale --today 2026-12-14 --replace
  touch "$dir/.complete"
fi

reports="$dir/reports" out="$dir/out"
rm -rf "$reports" "$out"; mkdir -p "$reports" "$out"
wsnlist=""
if [ "$list" = 1 ]; then
  wsnlist="$dir/all.wsn"
  # every WSN the project holds (the sample's WSNs do not start at 1)
  sqlite3 "$data/kovra.db" "SELECT wsn FROM wells ORDER BY wsn" > "$wsnlist"
fi
cat > "$dir/nightly.ini" <<INI
[SETTINGS]
REPORTDIR=$reports
SINGLEPROJECTMODE=1
SINGLEPROJECT=$ini
SINGLEWSNLIST=$wsnlist
AUTODAYSMODE=0
FROMDATE=2026-12-08
THRUDATE=2026-12-14
WRITEKWDFILE=1
SORTRECS=1
TIMESTAMP=1
INI
rm -f "$data/RovazAvivChanges.txt" "$data/RovazAvivChanges.kov"
echo "==> Batch scan of $wells wells ($([ "$list" = 1 ] && echo "WSN list of every well" || echo "all wells")), every data type, sorted, with the well data file"
status=0
QT_QPA_PLATFORM=offscreen /usr/bin/time -o "$out/time" -f '%e %U %S %M' "$app" "$dir/nightly.ini" || status=$?
read -r wall user sys peak < "$out/time"
cp "$data/RovazAvivChanges.txt" "$data/RovazAvivChanges.kov" "$out/" 2>/dev/null || true
report="$(ls -t "$reports"/RovazAvivChanges*.TXT 2>/dev/null | head -n 1 || true)"
[ -n "$report" ] && cp "$report" "$out/report.txt"
cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
printf '  wells:              %d\n' "$wells"
printf '  exit status:        %d\n' "$status"
printf '  wall time:          %s s\n' "$wall"
printf '  CPU time:           %s s (user %s, system %s)\n' "$cpu" "$user" "$sys"
printf '  peak memory:        %.1f MiB\n' "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
printf '  database:           %s bytes\n' "$(stat -c %s "$data"/*.db 2>/dev/null | head -n 1)"
for f in RovazAvivChanges.txt RovazAvivChanges.kov; do
  if [ -f "$out/$f" ]; then
    printf '  %-19s %s bytes, %s lines\n' "$f:" "$(stat -c %s "$out/$f")" "$(wc -l < "$out/$f")"
  else
    printf '  %-19s missing\n' "$f:"
  fi
done
echo "  outputs kept in:    $out"
exit "$status"
