#include "html_report.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "utf8_text.h"
#include "version.h"

namespace report {
namespace {

// The length of the UTF-8 sequence at s[i] when it is valid, else 0; *cp receives its
// code point.
std::size_t Utf8Sequence(std::string_view s, std::size_t i, std::uint32_t* cp) {
    const std::size_t n = kovra::Utf8SequenceAt(s, i);
    if (n == 0) return 0;
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t value = static_cast<unsigned char>(s[i]) & kLeadBits[n];
    for (std::size_t k = 1; k < n; ++k)
        value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    *cp = value;
    return n;
}

const char* const kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A character an XML document may hold.
bool XmlChar(std::uint32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// A value of a well's field: escaped, and when its bytes are not valid UTF-8 also as
// hex bytes, so that two texts that differ only in such bytes never look alike.
std::string ValueHtml(const std::string& bytes) {
    std::string out = HtmlText(bytes);
    if (!IsValidUtf8(bytes)) out += " <span class=\"hex\">[bytes " + Hex(bytes) + "]</span>";
    return out;
}

std::string Num(std::int64_t v) {
    return std::to_string(v);
}

// A number with one decimal for SVG coordinates.
std::string Coord(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

const char* const kStyle = R"css(
:root { color-scheme: light dark; --fg: #1b1d21; --bg: #ffffff; --muted: #5a6270;
  --rule: #d5d9e0; --err: #b3261e; --panel: #f4f6f9; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e4e6ea; --bg: #16181c; --muted: #a0a7b4; --rule: #3a3f48;
    --err: #ff8a80; --panel: #20242a; }
}
body { font-family: sans-serif; color: var(--fg); background: var(--bg); margin: 1.5em;
  line-height: 1.35; }
h1 { font-size: 1.5em; margin: 0 0 0.4em 0; }
h2 { font-size: 1.25em; border-bottom: 1px solid var(--rule); padding-bottom: 0.2em;
  margin-top: 1.6em; overflow-wrap: anywhere; }
h3 { font-size: 1.05em; margin: 1.1em 0 0.4em 0; }
table { border-collapse: collapse; margin: 0.3em 0; }
th, td { border: 1px solid var(--rule); padding: 0.15em 0.5em; text-align: left;
  vertical-align: top; overflow-wrap: anywhere; }
th { background: var(--panel); }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.muted { color: var(--muted); }
.errors li, .err { color: var(--err); }
.mono, td.v { font-family: monospace; white-space: pre-wrap; }
.hex { color: var(--muted); font-size: 0.85em; }
svg.chart { display: block; max-width: 100%; height: auto; }
svg.chart text { fill: var(--fg); font-family: sans-serif; font-size: 12px; }
svg.chart line { stroke: var(--rule); }
details { margin: 0.2em 0; }
summary { cursor: pointer; }
.note { background: var(--panel); border-left: 4px solid var(--rule); padding: 0.3em 0.6em; }
@media print {
  :root { --fg: #000; --bg: #fff; --muted: #333; --rule: #999; --err: #000; --panel: #eee; }
  body { margin: 0; }
  h2 { break-after: avoid; }
  svg.chart, table, details { break-inside: avoid; }
  details::details-content { content-visibility: visible; display: block; }
}
)css";

void FactRow(std::string& out, const std::string& label, const std::string& value) {
    out += "<tr><th>" + HtmlText(label) + "</th><td>" + HtmlText(value) + "</td></tr>\n";
}

// The bar chart of the changes per data type: one horizontal bar per type.
void TypeChart(std::string& out, const HtmlProject& p) {
    if (p.counts.empty()) return;
    std::int32_t most = 1;
    for (const HtmlTypeCount& c : p.counts)
        most = std::max(most, c.count);
    const double labelWidth = 110, barWidth = 430, row = 22, top = 6;
    const double height = top * 2 + row * static_cast<double>(p.counts.size());
    out += "<svg class=\"chart types\" role=\"img\" width=\"640\" height=\"" + Coord(height) +
           "\" viewBox=\"0 0 640 " + Coord(height) + "\">\n<title>Changes per data type</title>\n";
    double y = top;
    for (const HtmlTypeCount& c : p.counts) {
        const double w = c.count > 0 ? std::max(2.0, barWidth * c.count / most) : 0;
        out += "<text x=\"" + Coord(labelWidth - 6) + "\" y=\"" + Coord(y + 15) +
               "\" text-anchor=\"end\">" + HtmlText(c.name) + (c.finished ? "" : " *") +
               "</text>";
        out += "<rect x=\"" + Coord(labelWidth) + "\" y=\"" + Coord(y + 3) + "\" width=\"" +
               Coord(w) + "\" height=\"" + Coord(row - 6) + "\" fill=\"" + kBarColour +
               "\"><title>" + HtmlText(c.name) + ": " + Num(c.count) + "</title></rect>";
        out += "<text x=\"" + Coord(labelWidth + w + 6) + "\" y=\"" + Coord(y + 15) + "\">" +
               Num(c.count) + "</text>\n";
        y += row;
    }
    out += "</svg>\n";
}

// The chart of the project's last runs: one column per run, its change records; a run
// with errors in the error colour.
void HistoryChart(std::string& out, const HtmlProject& p) {
    out += "<h3>Last runs</h3>\n";
    if (p.history.empty()) {
        out += "<p class=\"muted\">" +
               HtmlText(p.historyNote.empty() ? "No run of this project in the run history."
                                              : p.historyNote) +
               "</p>\n";
        return;
    }
    std::int32_t most = 1;
    for (const HtmlHistoryRun& r : p.history)
        most = std::max(most, r.records);
    const double left = 50, width = 580, plot = 150, top = 10;  // 200 high in all
    const double slot = width / static_cast<double>(kHtmlHistoryRuns);
    out += "<svg class=\"chart history\" role=\"img\" width=\"640\" height=\"200\" "
           "viewBox=\"0 0 640 200\">\n<title>Change records of the last runs</title>\n";
    out += "<line x1=\"" + Coord(left) + "\" y1=\"" + Coord(top + plot) + "\" x2=\"" +
           Coord(left + width) + "\" y2=\"" + Coord(top + plot) + "\"/>";
    out += "<text x=\"" + Coord(left - 6) + "\" y=\"" + Coord(top + 10) +
           "\" text-anchor=\"end\">" + Num(most) + "</text>";
    out += "<text x=\"" + Coord(left - 6) + "\" y=\"" + Coord(top + plot) +
           "\" text-anchor=\"end\">0</text>\n";
    double x = left;
    for (const HtmlHistoryRun& r : p.history) {
        const double h = r.records > 0 ? std::max(2.0, plot * r.records / most) : 0;
        out += "<rect x=\"" + Coord(x + 2) + "\" y=\"" + Coord(top + plot - h) + "\" width=\"" +
               Coord(slot - 4) + "\" height=\"" + Coord(h) + "\" fill=\"" +
               (r.errors > 0 ? kHistoryErrorColour : kHistoryColour) + "\"><title>" +
               HtmlText(r.when) + ": " + Num(r.records) + " records, " + Num(r.errors) +
               " errors</title></rect>\n";
        x += slot;
    }
    // the columns stand from the left, oldest first; the caption says when they ran
    out += "<text x=\"" + Coord(left) + "\" y=\"" + Coord(top + plot + 20) + "\">" +
           Num(static_cast<std::int64_t>(p.history.size())) + " runs, " +
           HtmlText(p.history.front().when) + " to " + HtmlText(p.history.back().when) +
           "; a red column is a run with errors</text>\n";
    out += "</svg>\n";
}

const char* RowKindName(changes::RowChange::Kind kind) {
    switch (kind) {
        case changes::RowChange::Kind::Added: return "added";
        case changes::RowChange::Kind::Removed: return "removed";
        case changes::RowChange::Kind::Changed: break;
    }
    return "changed";
}

bool HasDifference(const changes::WellChange& w) {
    if (w.removed) return true;
    for (const changes::SectionChange& s : w.sections)
        if (!s.rows.empty()) return true;
    return false;
}

// One well's values before and after, collapsed.
void WellValues(std::string& out, const changes::WellChange& w, const HtmlWell* listed) {
    out += "<details class=\"well\"><summary>WSN " + Num(w.wsn);
    if (!w.wellId.empty()) out += " &#8212; " + HtmlText(w.wellId);
    if (listed != nullptr && !listed->types.empty()) {
        std::string types;
        for (const std::string& t : listed->types)
            types += (types.empty() ? "" : ", ") + t;
        out += " <span class=\"muted\">(" + HtmlText(types) + ")</span>";
    }
    out += "</summary>\n";
    if (w.removed) {
        out += "<p>The well is no longer in the project: removed.</p></details>\n";
        return;
    }
    out += "<table class=\"values\"><tr><th>Section</th><th>Row</th><th>Field</th>"
           "<th>Before</th><th>After</th></tr>\n";
    for (const changes::SectionChange& s : w.sections) {
        const std::string section = HtmlText(s.keyword) +
                                    (s.item.empty() ? std::string() : " " + HtmlText(s.item));
        if (s.kind == changes::SectionChange::Kind::NoImage)
            out += "<tr><td>" + section +
                   "</td><td colspan=\"4\" class=\"muted\">no stored image: every row is "
                   "new</td></tr>\n";
        else if (s.kind == changes::SectionChange::Kind::Emptied)
            out += "<tr><td>" + section +
                   "</td><td colspan=\"4\" class=\"muted\">exported with no rows: every "
                   "stored row removed</td></tr>\n";
        else if (s.rows.empty())
            continue;
        for (const changes::RowChange& r : s.rows) {
            const int rowNumber = r.kind == changes::RowChange::Kind::Removed ? r.beforeRow
                                                                              : r.afterRow;
            const std::string rowCell =
                "<td class=\"n\">" + Num(rowNumber) + "</td>";
            if (r.kind == changes::RowChange::Kind::Changed && !r.fields.empty()) {
                for (const changes::FieldChange& f : r.fields)
                    out += "<tr><td>" + section + "</td>" + rowCell + "<td>" + HtmlText(f.name) +
                           "</td><td class=\"v\">" + ValueHtml(f.before) +
                           "</td><td class=\"v\">" + ValueHtml(f.after) + "</td></tr>\n";
            } else {
                out += "<tr><td>" + section + "</td>" + rowCell + "<td>" +
                       RowKindName(r.kind) + "</td><td class=\"v\">" + ValueHtml(r.before) +
                       "</td><td class=\"v\">" + ValueHtml(r.after) + "</td></tr>\n";
            }
        }
    }
    out += "</table></details>\n";
}

void Project(std::string& out, const HtmlProject& p, const HtmlRun& run, std::size_t index) {
    out += "<section class=\"project\" id=\"project-" + Num(static_cast<std::int64_t>(index + 1)) +
           "\">\n<h2>Project: " + HtmlText(p.ini) + "</h2>\n";
    out += "<table class=\"facts\">\n";
    FactRow(out, "Opened", p.opened ? "yes" : "no");
    if (!p.from.empty()) FactRow(out, "Range", p.from + " through " + p.thru);
    FactRow(out, "Wells scanned", Num(p.wellsScanned));
    FactRow(out, "Change records", Num(p.changeRecords));
    FactRow(out, "Change file", p.changeFile.empty() ? "none" : p.changeFile);
    if (!p.kovFile.empty())
        FactRow(out, "Well data file", p.kovFile + " (" + Num(p.kovWells) + " wells)");
    if (!p.diffFile.empty()) FactRow(out, "Diff file", p.diffFile);
    out += "</table>\n";
    if (!p.errors.empty()) {
        out += "<ul class=\"errors\">\n";
        for (const std::string& e : p.errors)
            out += "<li>" + HtmlText(e) + "</li>\n";
        out += "</ul>\n";
    }

    out += "<h3>Changes per data type</h3>\n";
    if (p.counts.empty()) {
        out += "<p class=\"muted\">No data type was scanned.</p>\n";
    } else {
        TypeChart(out, p);
        out += "<table class=\"counts\"><tr><th>Data type</th><th>Changes</th></tr>\n";
        bool unfinished = false;
        for (const HtmlTypeCount& c : p.counts) {
            out += "<tr><td>" + HtmlText(c.name) + (c.finished ? "" : " *") +
                   "</td><td class=\"n\">" + Num(c.count) + "</td></tr>\n";
            unfinished = unfinished || !c.finished;
        }
        out += "</table>\n";
        if (unfinished)
            out += "<p class=\"muted\">* The scan of this type did not run to its end: its "
                   "count is short.</p>\n";
    }

    HistoryChart(out, p);

    out += "<h3>Changed wells (" + Num(p.changedWellCount) + ")</h3>\n";
    if (!p.wellsNote.empty()) out += "<p class=\"note\">" + HtmlText(p.wellsNote) + "</p>\n";
    if (p.changedWellCount > static_cast<std::int64_t>(p.wells.size())) {
        std::string where;
        if (!run.changesJson.empty()) where += "the JSON " + run.changesJson;
        if (!p.diffFile.empty()) where += (where.empty() ? "" : " and ") + ("the diff file " + p.diffFile);
        if (!p.changeFile.empty())
            where += (where.empty() ? "" : "; ") + ("the change file " + p.changeFile);
        out += "<p class=\"note cut\">The first " + Num(static_cast<std::int64_t>(p.wells.size())) +
               " of " + Num(p.changedWellCount) + " changed wells are listed here; the other " +
               Num(p.changedWellCount - static_cast<std::int64_t>(p.wells.size())) +
               " are in " + HtmlText(where.empty() ? "the change file" : where) + ".</p>\n";
    }
    if (!p.wells.empty()) {
        out += "<table class=\"wells\"><tr><th>WSN</th><th>Changed data types</th></tr>\n";
        for (const HtmlWell& w : p.wells) {
            std::string types;
            for (const std::string& t : w.types)
                types += (types.empty() ? "" : ", ") + t;
            out += "<tr><td class=\"n\">" + Num(w.wsn) + "</td><td>" + HtmlText(types) +
                   "</td></tr>\n";
        }
        out += "</table>\n";
    }

    if (p.imagesOn) {
        out += "<h3>Values before and after</h3>\n";
        if (!p.imagesNote.empty()) out += "<p class=\"note\">" + HtmlText(p.imagesNote) + "</p>\n";
        std::size_t shown = 0;
        for (const changes::WellChange& w : p.wellChanges) {
            if (!HasDifference(w)) continue;
            if (shown == kHtmlWellLimit) break;
            const auto it = std::lower_bound(
                p.wells.begin(), p.wells.end(), w.wsn,
                [](const HtmlWell& a, std::int32_t wsn) { return a.wsn < wsn; });
            WellValues(out, w, it != p.wells.end() && it->wsn == w.wsn ? &*it : nullptr);
            ++shown;
        }
        if (shown == 0 && p.imagesNote.empty())
            out += "<p class=\"muted\">No value differs from the stored images.</p>\n";
    }
    out += "</section>\n";
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
    std::uint32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8Sequence(bytes, i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string HtmlText(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8Sequence(bytes, i, &cp);
        if (n == 0) {
            out += kReplacement;  // one per bad byte, so the count of bad bytes shows
            ++i;
            continue;
        }
        if (!XmlChar(cp)) {
            out += kReplacement;
        } else if (n > 1) {
            out.append(bytes, i, n);
        } else {
            switch (bytes[i]) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                default: out += bytes[i];
            }
        }
        i += n;
    }
    return out;
}

std::string HtmlNameBeside(const std::string& reportFile) {
    const std::size_t slash = reportFile.find_last_of('/');
    const std::size_t dot = reportFile.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? reportFile.substr(0, dot) : reportFile) + ".html";
}

std::string HtmlReport(const HtmlRun& run) {
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
           "<meta name=\"generator\" content=\"rovazaviv " ROVAZ_VERSION "\"/>\n<title>";
    out += HtmlText(run.title + (run.started.empty() ? "" : " - " + run.started));
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n";

    // The run and its errors first.
    out += "<h1>" + HtmlText(run.title) + "</h1>\n<table class=\"run\">\n";
    FactRow(out, "Command file", run.commandFile.empty() ? "(window)" : run.commandFile);
    if (!run.started.empty()) FactRow(out, "Started", run.started);
    if (!run.finished.empty()) FactRow(out, "Finished", run.finished);
    if (!run.from.empty()) FactRow(out, "Range", run.from + " through " + run.thru);
    FactRow(out, "Projects", Num(static_cast<std::int64_t>(run.projects.size())));
    if (!run.reportFile.empty()) FactRow(out, "Text report", run.reportFile);
    if (!run.changesJson.empty()) FactRow(out, "Changes JSON", run.changesJson);
    out += "<tr><th>Errors</th><td class=\"" + std::string(run.errorCount > 0 ? "err" : "") +
           "\">" + Num(run.errorCount) + (run.errorCount > 0 ? " ERRORS Listed" : "") +
           (run.aborted ? "; ABORTED BY USER" : "") + "</td></tr>\n";
    out += "</table>\n";
    bool anyError = !run.errors.empty();
    for (const HtmlProject& p : run.projects)
        anyError = anyError || !p.errors.empty();
    if (anyError) {
        out += "<ul class=\"errors run-errors\">\n";
        for (const std::string& e : run.errors)
            out += "<li>" + HtmlText(e) + "</li>\n";
        for (const HtmlProject& p : run.projects)
            for (const std::string& e : p.errors)
                out += "<li>" + HtmlText(p.ini) + ": " + HtmlText(e) + "</li>\n";
        out += "</ul>\n";
    }

    for (std::size_t i = 0; i < run.projects.size(); ++i)
        Project(out, run.projects[i], run, i);
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace report
