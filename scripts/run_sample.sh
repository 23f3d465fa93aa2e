#!/usr/bin/env bash
# Sets up and builds, makes a sample KOVRA project under ./sample/ and shows what
# it holds.
#   scripts/run_sample.sh [wells]      (default 200 wells)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
wells="${1:-200}"
case "$wells" in
  ''|*[!0-9]*) echo "usage: scripts/run_sample.sh [wells]" >&2; exit 2 ;;
esac

"$here/scripts/setup.sh" "$here/build"

sample_dir="$here/sample"
name="sample"
db="$sample_dir/$name/kovra.db"

echo "==> Building a sample project of $wells wells in $sample_dir"
"$here/build/tools/kovra-mkproject" "$sample_dir" --wells "$wells" --name "$name" --replace
echo

echo "==> Project INI file $sample_dir/$name.ini"
tr -d '\r' < "$sample_dir/$name.ini"
echo

echo "==> Rows per table of $db"
sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name" |
  while read -r table; do
    printf '  %-16s %10s\n' "$table" "$(sqlite3 "$db" "SELECT count(*) FROM \"$table\"")"
  done
echo

# Dates are days since 1899-12-30: julianday minus 2415018.5.
echo "==> Change dates in the last 7 days (from the day 7 days ago through today)"
sqlite3 -separator ' ' "$db" "
  WITH w(lo) AS (SELECT julianday(date('now', 'localtime', '-7 days')) - 2415018.5)
  SELECT printf('  %-22s %8d', kind, n) FROM (
    SELECT 'well headers' AS kind, count(*) AS n, 1 AS o FROM wells, w WHERE hdr_chgd >= lo
    UNION ALL SELECT 'locations', count(*), 2 FROM wells, w WHERE loc_chgd >= lo
    UNION ALL SELECT 'directional surveys', count(*), 3 FROM wells, w
      WHERE deviated <> 0 AND survey_chgd >= lo
    UNION ALL SELECT CASE table_id WHEN 1 THEN 'cores' WHEN 2 THEN 'perforations'
        WHEN 3 THEN 'production tests' WHEN 4 THEN 'formation tests' WHEN 5 THEN 'casing'
        WHEN 6 THEN 'liners' WHEN 7 THEN 'cement' WHEN 8 THEN 'shows' END, count(*),
        CASE table_id WHEN 5 THEN 4 WHEN 6 THEN 5 WHEN 7 THEN 6 WHEN 2 THEN 7 WHEN 3 THEN 8
        WHEN 4 THEN 9 WHEN 8 THEN 10 WHEN 1 THEN 11 END
      FROM datechgd, w WHERE wsn <> 0 AND table_id BETWEEN 1 AND 8 AND date >= lo GROUP BY table_id
    UNION ALL SELECT 'formation tops', count(*), 20 FROM zdata, w WHERE zone_id = 1 AND chgd >= lo
    UNION ALL SELECT 'zone items', count(*), 21 FROM zdata, w WHERE zone_id <> 1 AND chgd >= lo
    UNION ALL SELECT 'logs', count(*), 22 FROM log_data, w WHERE chgd >= lo
    UNION ALL SELECT 'monthly production', count(*), 23 FROM prod_chgd, w WHERE chgd >= lo
  ) ORDER BY o"
echo

echo "==> Project-wide change dates (WSN 0) per table id"
sqlite3 "$db" "SELECT printf('  table %d: %d entries', table_id, count(*))
               FROM datechgd WHERE wsn = 0 GROUP BY table_id ORDER BY table_id"
