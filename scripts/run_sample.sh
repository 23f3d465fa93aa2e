#!/usr/bin/env bash
# The main job on a sample project: sets up and builds, makes a sample KOVRA project
# under ./sample/, writes a command file for it and runs the nightly batch scan of
# the last 7 days with the well data file, then shows where everything went.
#   scripts/run_sample.sh [wells]      (default 200 wells)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
wells="${1:-200}"
case "$wells" in
  ''|*[!0-9]*) echo "usage: scripts/run_sample.sh [wells]" >&2; exit 2 ;;
esac

echo "==> Setting up and building (log in $here/build/setup.log)"
mkdir -p "$here/build"
if ! "$here/scripts/setup.sh" "$here/build" > "$here/build/setup.log" 2>&1; then
  tail -n 40 "$here/build/setup.log" >&2
  echo "set-up or build failed; see $here/build/setup.log" >&2
  exit 1
fi

sample_dir="$here/sample"
name="sample"
ini="$sample_dir/$name.ini"
reports="$sample_dir/reports"
command_file="$sample_dir/daily.ini"
project_list="$sample_dir/projects.lst"

echo "==> Building a sample project of $wells wells in $sample_dir"
"$here/build/tools/kovra-mkproject" "$sample_dir" --wells "$wells" --name "$name" --replace
mkdir -p "$reports"

# A project list holding the sample project, so that the command file names its list
# (loading it in the window then finds the list instead of asking for the default one).
printf '%s\r\n' "$ini" > "$project_list"

# The command file a scheduler would use: one project, the last 7 days, every data
# type, sorted change records and the KOVRA ASCII well data file.
cat > "$command_file" <<INI
[SETTINGS]
REPORTDIR=$reports
PROJLIST=$project_list
SINGLEPROJECTMODE=1
SINGLEPROJECT=$ini
SINGLEWSNLIST=
AUTODAYSMODE=1
AUTODAYS=7
WRITEKWDFILE=1
SORTRECS=1
TIMESTAMP=1
INI
echo
echo "==> Command file $command_file"
cat "$command_file"
echo

echo "==> Running the batch scan: rovazaviv $command_file"
status=0
"$here/build/src/app/rovazaviv" "$command_file" || status=$?
report="$(ls -t "$reports"/RovazAvivChanges*.TXT 2>/dev/null | head -n 1 || true)"
if [ -n "$report" ]; then
  echo
  echo "==> Report $report"
  tr -d '\r' < "$report"
fi
echo
echo "==> Results (batch exit status $status: 0 no errors, 1 errors listed, 2 could not run)"
echo "  report file:     ${report:-none}"
for f in "$sample_dir/$name/RovazAvivChanges.txt" "$sample_dir/$name/RovazAvivChanges.kov"; do
  if [ -f "$f" ]; then
    printf '  %-16s %s (%s lines)\n' "$(basename "$f"):" "$f" "$(wc -l < "$f")"
  else
    printf '  %-16s missing\n' "$(basename "$f"):"
  fi
done
echo
echo "Open the window on the same project and settings (on a server: xvfb-run -a ...):"
echo "  $here/build/src/app/rovazaviv      then \"Load Command File...\" $command_file and Scan"
exit "$status"
