// Line alignment, field comparison and the diff file's text of a section.
#include <algorithm>
#include <cstdio>

#include "compare.h"

namespace changes {

// True for a removed well or when any section holds at least one row; a section's kind alone, with
// no rows, does not count as a difference.
bool WellChange::AnyDifference() const {
    if (removed) return true;
    for (const SectionChange& s : sections)
        if (!s.rows.empty()) return true;
    return false;
}

// A line with no comma, such as a bare SURVEND, is its own keyword; otherwise everything before
// the first comma is, so "CASING,1500" gives CASING.
std::string_view LineKeyword(std::string_view line) {
    const std::size_t comma = line.find(',');
    return comma == std::string_view::npos ? line : line.substr(0, comma);
}

// The returned views point into line, so the caller's text must outlive the fields. A line with no
// comma gives no fields, and a trailing comma gives a last empty field, so "X,1," splits into "1"
// and "".
std::vector<LineField> SplitFields(std::string_view line) {
    std::vector<LineField> fields;
    std::size_t p = line.find(',');
    if (p == std::string_view::npos) return fields;
    ++p;  // the first field starts after the keyword's comma
    while (true) {
        LineField f;
        // Trace for X,"a",b: p is 2 at the quote, the scan stops at index 4 because index 5 is a
        // comma, the field is "a" marked quoted, and p then moves past that comma to read b as
        // plain text.
        if (p < line.size() && line[p] == '"') {
            // a quoted text ends at a quote followed by a comma or the line's end
            std::size_t q = p + 1;
            std::size_t close = std::string_view::npos;
            while (q < line.size()) {
                // A quote not followed by a comma does not end the text, so X,"a"b",c gives the
                // quoted field a"b and then c.
                if (line[q] == '"' && (q + 1 == line.size() || line[q + 1] == ',')) {
                    close = q;
                    break;
                }
                ++q;
            }
            if (close != std::string_view::npos) {
                f.text = line.substr(p + 1, close - p - 1);
                f.quoted = true;
                fields.push_back(f);
                p = close + 1;
                // A closing quote at the very end of the line ends the split without adding an
                // empty field after it.
                if (p >= line.size()) break;
                ++p;  // the comma
                continue;
            }
            // no closing quote: the rest of the line up to a comma, as written
        }
        // Also reached for an unclosed quote, whose field then keeps its opening quote and is not
        // marked quoted.
        const std::size_t comma = line.find(',', p);
        f.text = line.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p);
        fields.push_back(f);
        if (comma == std::string_view::npos) break;
        p = comma + 1;
    }
    return fields;
}

// ---- alignment ----

namespace {

// The shortest edit script between before[b0, b1) and after[a0, a1) (Myers' O(ND)
// search with the frontier of each step kept for the way back). False when it is
// longer than maxEdits.
bool Myers(const std::vector<std::string>& before, const std::vector<std::string>& after, int b0,
           int b1, int a0, int a1, int maxEdits, std::vector<Match>* out) {
    const int n = b1 - b0;
    const int m = a1 - a0;
    // Capping the search at maxEdits bounds both the frontier's size and the number of frontiers
    // kept in trace, which grows by one copy per step d.
    const int max = std::min(n + m, maxEdits);
    // offset shifts diagonal k, which runs from -max-1 to max+1 because each step reads its
    // neighbours, to a non-negative index of v.
    const int offset = max + 1;
    std::vector<int> v(static_cast<std::size_t>(2 * max + 3), 0);
    std::vector<std::vector<int>> trace;
    auto same = [&](int x, int y) { return before[b0 + x] == after[a0 + y]; };
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        // The frontier is saved before step d changes it, so trace[d] holds the furthest x on each
        // diagonal after d-1 edits, which the walk back needs to redo step d's choice.
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            int x;
            // Of the two neighbouring diagonals the step extends the one that reached further in
            // x; at the edges only one neighbour exists.
            if (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                x = v[offset + k + 1];  // down: a line added
            else
                x = v[offset + k - 1] + 1;  // right: a line removed
            int y = x - k;
            // Equal lines are followed along the diagonal at no cost, so d counts only removed and
            // added lines.
            while (x < n && y < m && same(x, y)) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            // Both middles are used up, so d is the shortest script's length. Example: middles [B]
            // and [C] reach (1,1) only at d = 2, one removal and one addition, with no equal line.
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // No script of at most max edits exists; out is left untouched and the caller goes on without
    // middle matches.
    if (found < 0) return false;
    // Walk back through the kept frontiers, collecting the diagonal (equal) steps.
    std::vector<Match> matches;
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& pv = trace[static_cast<std::size_t>(d)];
        // The diagonal the current point lies on; the same test as the forward search picks the
        // diagonal that step d came from.
        const int k = x - y;
        int prevK;
        if (k == -d || (k != d && pv[offset + k - 1] < pv[offset + k + 1]))
            prevK = k + 1;
        else
            prevK = k - 1;
        const int prevX = pv[offset + prevK];
        const int prevY = prevX - prevK;
        // The snake step d followed after its single edit is walked back to the edit's end point,
        // each diagonal move recording one equal pair.
        while (x > prevX && y > prevY) {
            --x;
            --y;
            matches.push_back({b0 + x, a0 + y});
        }
        x = prevX;
        y = prevY;
    }
    // What remains at d = 0 is the leading snake from (0,0), all equal lines.
    while (x > 0 && y > 0) {
        --x;
        --y;
        matches.push_back({b0 + x, a0 + y});
    }
    // Pairs were gathered from the end backwards; reversing puts them in increasing order before
    // they follow the head matches.
    std::reverse(matches.begin(), matches.end());
    out->insert(out->end(), matches.begin(), matches.end());
    return true;
}

}  // namespace

std::vector<Match> AlignLines(const std::vector<std::string>& before,
                              const std::vector<std::string>& after, int maxEdits) {
    std::vector<Match> matches;
    const int n = static_cast<int>(before.size());
    const int m = static_cast<int>(after.size());
    int head = 0;
    // Common leading lines are matched at once, keeping the searched middle small when only a
    // section's end changed.
    while (head < n && head < m && before[head] == after[head]) {
        matches.push_back({head, head});
        ++head;
    }
    int tail = 0;
    // tail is bounded by what head left on each side, so no line is matched twice; before [A,B,C]
    // against after [A,C] gives head 1, tail 1 and an empty middle on the after side.
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail])
        ++tail;
    const int b1 = n - tail, a1 = m - tail;
    // The search runs only when both middles hold lines; when one is empty, the other's lines are
    // all removed or all added.
    if (head < b1 && head < a1) {
        if (!Myers(before, after, head, b1, head, a1, maxEdits, &matches)) {
            // too far apart to search: the middle is paired by position, unmatched
        }
    }
    // Tail matches come last in increasing order, keeping the whole list ascending on both sides.
    for (int t = tail; t > 0; --t)
        matches.push_back({n - t, m - t});
    return matches;
}

std::vector<FieldChange> CompareFields(std::string_view before, std::string_view after) {
    std::vector<FieldChange> changes;
    // The keyword that names every field is read from the after line, or from the before line when
    // after is empty.
    const std::string_view keyword = LineKeyword(after.empty() ? before : after);
    const std::vector<LineField> b = SplitFields(before);
    const std::vector<LineField> a = SplitFields(after);
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A field missing on one side counts as empty and unquoted, so "CASING,1" against
        // "CASING,1,2" reports field 2 going from empty to 2.
        const LineField fb = i < b.size() ? b[i] : LineField{};
        const LineField fa = i < a.size() ? a[i] : LineField{};
        // Quoting alone is a change: 7 and "7" differ.
        if (fb.text == fa.text && fb.quoted == fa.quoted) continue;
        FieldChange c;
        c.name = FieldName(keyword, static_cast<int>(i) + 1);
        c.before.assign(fb.text);
        c.after.assign(fa.text);
        // Marked quoted when either side was, so both sides are then shown in quotes.
        c.quoted = fb.quoted || fa.quoted;
        changes.push_back(std::move(c));
    }
    return changes;
}

std::vector<RowChange> CompareLines(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after) {
    std::vector<RowChange> rows;
    std::vector<Match> matches = AlignLines(before, after);
    // A sentinel past both ends makes the last pass report the lines after the final real match;
    // it adds no pair itself.
    matches.push_back({static_cast<int>(before.size()), static_cast<int>(after.size())});
    int b = 0, a = 0;
    for (const Match& mt : matches) {
        // the lines between the last match and this one: pairs first, then the rest
        const int removed = mt.before - b;
        const int added = mt.after - a;
        const int pairs = std::min(removed, added);
        // Removed and added lines in one gap are paired by position, not by likeness: first
        // removed with first added, and so on.
        for (int i = 0; i < pairs; ++i) {
            RowChange r;
            r.kind = RowChange::Kind::Changed;
            // Row numbers are 1-based; a changed row carries both, an added or removed row only
            // its own side.
            r.beforeRow = b + i + 1;
            r.afterRow = a + i + 1;
            r.before = before[static_cast<std::size_t>(b + i)];
            r.after = after[static_cast<std::size_t>(a + i)];
            r.fields = CompareFields(r.before, r.after);
            rows.push_back(std::move(r));
        }
        for (int i = pairs; i < removed; ++i) {
            RowChange r;
            r.kind = RowChange::Kind::Removed;
            r.beforeRow = b + i + 1;
            r.before = before[static_cast<std::size_t>(b + i)];
            rows.push_back(std::move(r));
        }
        for (int i = pairs; i < added; ++i) {
            RowChange r;
            r.kind = RowChange::Kind::Added;
            r.afterRow = a + i + 1;
            r.after = after[static_cast<std::size_t>(a + i)];
            rows.push_back(std::move(r));
        }
        // The next gap starts just after the matched pair, which is equal and reported nowhere.
        b = mt.before + 1;
        a = mt.after + 1;
    }
    return rows;
}

SectionChange CompareSection(std::string keyword, std::string item,
                             const std::vector<std::string>* stored, double takenBefore,
                             const std::vector<std::string>& tonight) {
    SectionChange s;
    s.keyword = std::move(keyword);
    s.item = std::move(item);
    // A static empty vector stands for the missing image, so every line tonight comes out as an
    // added row.
    static const std::vector<std::string> kNone;
    if (stored == nullptr) {
        s.kind = SectionChange::Kind::NoImage;
        s.rows = CompareLines(kNone, tonight);
        return s;
    }
    // takenBefore is kept only when an image exists; a NoImage section keeps its default.
    s.takenBefore = takenBefore;
    // Both sides empty is Compared with no rows, not Emptied.
    s.kind = tonight.empty() && !stored->empty() ? SectionChange::Kind::Emptied
                                                 : SectionChange::Kind::Compared;
    s.rows = CompareLines(*stored, tonight);
    return s;
}

// ---- text ----

namespace {

std::string Shown(const std::string& text, bool quoted) {
    // Quoted text keeps its quotes even when empty, shown as ""; only an unquoted empty text shows
    // as (empty).
    return quoted ? "\"" + text + "\"" : (text.empty() ? std::string("(empty)") : text);
}

std::string SectionName(const SectionChange& s) {
    // With an item the name reads KEYWORD "item", so rows of two items of one keyword stay apart.
    return s.item.empty() ? s.keyword : s.keyword + " \"" + s.item + "\"";
}

}  // namespace

namespace {

// Appends the section's lines, each after indent.
void AppendSection(std::string& text, const SectionChange& s, std::string_view indent) {
    const std::string name = SectionName(s);
    auto count = [](std::size_t n) {
        return std::to_string(n) + (n == 1 ? " row" : " rows");
    };
    // A NoImage section with no rows writes nothing, not even this summary line.
    if (s.kind == SectionChange::Kind::NoImage && !s.rows.empty())
        text.append(indent).append(name).append(": no stored image, ").append(count(s.rows.size())).append(" tonight\n");
    // An emptied section gets one summary line, then each removed row below it.
    if (s.kind == SectionChange::Kind::Emptied)
        text.append(indent).append(name).append(": no lines tonight, ").append(count(s.rows.size())).append(" removed\n");
    for (const RowChange& r : s.rows) {
        text.append(indent).append(name);
        switch (r.kind) {
            case RowChange::Kind::Changed: {
                // A changed row is numbered by its place in tonight's lines.
                text.append(" row ").append(std::to_string(r.afterRow)).append(":");
                bool first = true;
                for (const FieldChange& f : r.fields) {
                    // The first field change follows the colon after a blank; later ones are
                    // separated by a comma.
                    text.append(first ? " " : ", ");
                    first = false;
                    text.append(f.name).append(" ").append(Shown(f.before, f.quoted)).append(" -> ").append(Shown(f.after, f.quoted));
                }
                text.append("\n");
                break;
            }
            case RowChange::Kind::Added:
                text.append(" row ").append(std::to_string(r.afterRow)).append(" added: ").append(r.after).append("\n");
                break;
            case RowChange::Kind::Removed:
                text.append(" row ").append(std::to_string(r.beforeRow)).append(" removed: ").append(r.before).append("\n");
                break;
        }
    }
}

}  // namespace

std::string RenderSection(const SectionChange& s) {
    std::string text;
    AppendSection(text, s, "");
    return text;
}

std::string RenderWell(const WellChange& well) {
    // Example: wsn 12 and wellId A-1 give WELL 12 "A-1".
    std::string text = "WELL " + std::to_string(well.wsn) + " \"" + well.wellId + "\"";
    // A removed well is one line; its sections are not written.
    if (well.removed) return text + ": well removed from the project\n";
    text += "\n";
    // head marks where the sections' text begins, so an unchanged length afterwards means no
    // section wrote a line.
    const std::size_t head = text.size();
    for (const SectionChange& s : well.sections)
        AppendSection(text, s, "  ");
    if (text.size() == head) text += "  no value differs from the stored image\n";
    return text;
}

}  // namespace changes
