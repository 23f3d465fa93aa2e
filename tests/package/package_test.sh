#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, unpacked into a temporary
# root, its programs run from there. Checks --version, the manual pages, command-line
# errors, a nightly batch scan with its JSON summary against the report, and that a
# user who cannot write the program's folder keeps the program's files in the
# per-user folder.
#   tests/package/package_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
fail() { echo "FAILED: $*" >&2; exit 1; }

work="$(mktemp -d)"
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack"
deb="$(ls "$work"/pkg/rovazaviv_*.deb)"
depends="$(dpkg-deb --field "$deb" Depends)"
case "$depends" in *libqt6widgets6*libsqlite3*|*libsqlite3*libqt6widgets6*) ;; *) fail "package dependencies: $depends" ;; esac
root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin"
for f in rovazaviv kovra-mkproject; do
  [ -x "$bin/$f" ] || fail "$f not in the package"
done
for f in usr/share/applications/rovazaviv.desktop usr/share/icons/hicolor/scalable/apps/rovazaviv.svg \
         usr/share/man/man1/rovazaviv.1.gz usr/share/man/man1/kovra-mkproject.1.gz \
         usr/share/doc/rovazaviv/examples/rovazaviv-nightly.timer \
         usr/share/doc/rovazaviv/examples/rovazaviv-nightly-system.service \
         usr/share/doc/rovazaviv/copyright usr/share/doc/rovazaviv/changelog.gz; do
  [ -f "$root/$f" ] || fail "$f not in the package"
done

# lintian, where it is installed, finds no error and no warning in the package.
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 \
    || fail "lintian: $(cat "$work/lintian.txt")"
fi

# --version on standard output; a wrong command line exits 2 with the usage.
"$bin/rovazaviv" --version | grep -qx 'rovazaviv [0-9][0-9.]*' || fail "rovazaviv --version"
"$bin/kovra-mkproject" --version | grep -qx 'kovra-mkproject [0-9][0-9.]*' || fail "kovra-mkproject --version"
set +e
"$bin/rovazaviv" --no-such-option >/dev/null 2>"$work/usage.txt"; rc=$?
set -e
[ "$rc" -eq 2 ] || fail "an unknown option exits $rc, not 2"
grep -q '^usage: rovazaviv' "$work/usage.txt" || fail "no usage on standard error"

# The manual pages render without warnings.
for page in rovazaviv kovra-mkproject; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man $page: $warnings"
done

# A user who cannot write the program's folder (an installed program): the program's
# own files go to the per-user folder.
chmod a-w "$bin"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
home="$work/home"
mkdir -p "$home" "$work/data" "$work/reports"
"$bin/kovra-mkproject" "$work/data" --wells 60 --name north --changed-share 0.3 >/dev/null
printf '%s\r\n' "$work/data/north.ini" > "$work/projects.lst"
cat > "$work/nightly.ini" <<INI
[SETTINGS]
REPORTDIR=$work/reports
PROJLIST=$work/projects.lst
AUTODAYSMODE=1
AUTODAYS=7
WRITEKWDFILE=1
SORTRECS=1
TIMESTAMP=0
INI
# No REPORTDIR: the report goes to the program's folder, here the per-user one.
grep -v '^REPORTDIR=' "$work/nightly.ini" > "$work/noreportdir.ini"
[ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$work/home" "$work/data" "$work/reports" "$work"/*.ini "$work/projects.lst"
chmod 777 "$work"

run() {
  env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "${as_user[@]}" "$bin/rovazaviv" "$@"
}
set +e
run --summary-json "$work/summary.json" "$work/nightly.ini" >"$work/out.txt" 2>"$work/err.txt"; rc=$?
set -e
[ "$rc" -eq 0 ] || fail "nightly run exited $rc: $(cat "$work/err.txt")"
[ ! -s "$work/err.txt" ] || fail "a clean run wrote on standard error: $(cat "$work/err.txt")"
report="$work/reports/RovazAvivChanges.TXT"
[ -f "$report" ] || fail "no report in REPORTDIR"
[ -f "$work/data/north/RovazAvivChanges.kov" ] || fail "no well data file"
per_user="$home/.config/rovazaviv"
[ -f "$per_user/ROVAZAVIVDEFAULT.LST" ] || fail "the default list is not in the per-user folder"
[ ! -e "$bin/ROVAZAVIVDEFAULT.LST" ] || fail "the default list went to the program's folder"

set +e
run "$work/noreportdir.ini" >/dev/null 2>"$work/err2.txt"; rc=$?
set -e
[ "$rc" -eq 0 ] || fail "run without REPORTDIR exited $rc: $(cat "$work/err2.txt")"
[ -f "$per_user/RovazAvivChanges.TXT" ] || fail "the report without REPORTDIR is not in the per-user folder"

# The JSON summary agrees with the report.
[ -f "$work/summary.json" ] || fail "no JSON summary"
python3 - "$work/summary.json" "$report" "$work/nightly.ini" <<'PY' || fail "summary does not match the report"
import json, re, sys
summary = json.load(open(sys.argv[1], encoding="utf-8"))
report = open(sys.argv[2], encoding="utf-8", errors="replace", newline="").read().split("\r\n")
assert summary["program"] == "rovazaviv", summary["program"]
assert summary["command_file"] == sys.argv[3], summary["command_file"]
assert summary["exit_status"] == 0 and summary["error_count"] == 0, summary
for key in ("started", "finished"):
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", summary[key]), summary[key]
for key in ("from", "thru"):
    assert re.fullmatch(r"\d{4}-\d\d-\d\d", summary[key]), summary[key]
assert len(summary["projects"]) == 1, summary["projects"]
project = summary["projects"][0]
assert project["opened"] is True and project["errors"] == []
counts = {}
at = report.index("DATA CHANGES BASED ON SCAN RESULTS:")
for line in report[at + 1:]:
    m = re.fullmatch(r"   (.+?) += (\d+)", line)
    if not m:
        break
    counts[m.group(1)] = int(m.group(2))
assert counts and project["counts"] == counts, (project["counts"], counts)
written = [int(l.split()[0]) for l in report if l.endswith(" Change Records Written")]
assert project["change_records"] == written[0] > 0, (project["change_records"], written)
assert project["change_file"].endswith("/north/RovazAvivChanges.txt"), project["change_file"]
assert project["kov_file"].endswith("/north/RovazAvivChanges.kov"), project["kov_file"]
assert project["kov_wells"] > 0 and project["wells_scanned"] >= project["kov_wells"], project
PY
# The kovra-mkproject manual's first example runs as written, in a folder of its own
# instead of /tmp/demo, as the user of the runs above.
example="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/kovra-mkproject.1.gz" 2>/dev/null \
  | sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed 's/^ *//' | sed -n '/^kovra-mkproject \/tmp\/demo/,/^rovazaviv /p')"
[ "$(printf '%s\n' "$example" | wc -l)" -eq 4 ] || fail "the manual's example is not where it was: $example"
demo="$work/demo"
set +e
env -i PATH="$bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 "${as_user[@]}" \
  bash -euo pipefail -c "${example//\/tmp\/demo/$demo}" >"$work/example.txt" 2>&1; rc=$?
set -e
[ "$rc" -eq 0 ] || fail "the kovra-mkproject manual's example exited $rc: $(cat "$work/example.txt")"
ls "$demo"/RovazAvivChanges_*.TXT >/dev/null 2>&1 || fail "the manual's example left no report"
[ -s "$demo/north/RovazAvivChanges.txt" ] || fail "the manual's example found no changes"

echo "package test passed: $(basename "$deb")"
