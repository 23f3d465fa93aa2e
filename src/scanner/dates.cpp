/*
 * Converts between calendar dates and date values, renders values through user patterns and reads
 * short dates back. Every pattern goes through Tokenize, which splits it into field tokens and
 * merged literal runs whose src fields join back to the exact pattern text. WidenYear and
 * StripTimeZone rewrite those tokens and rejoin them, FormatPattern renders them, and
 * ParseShortDate and DateSeparator walk them. Values reach calendar parts through SplitValue and
 * CivilFromDays, and calendar days come back through DaysFromCivil, both shifted by
 * kUnixEpochOffset. The only state kept between calls is the constant name tables and the single
 * default locale.
 */
#include "dates.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "utf8_text.h"

namespace scan {
namespace {

// Integer form of kMsecsPerDay; SplitValue uses it to cap the time of day at 86399999 ms.
constexpr std::int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 back to 1899-12-30.
constexpr std::int64_t kUnixEpochOffset = 25569;
// Largest magnitude converted; beyond 9999-12-31 values are treated as no date.
constexpr double kMaxDateValue = 2958466.0;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March so a leap day ends its year; January and February belong to the
    // year before, e.g. 1970-01 becomes year 1969.
    y -= m <= 2 ? 1 : 0;
    // Floor division into 400-year eras of 146097 days; subtracting 399 makes the truncating
    // division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year: month index 0 is March and (153 * index + 2) / 5 is the number
    // of days before that month, e.g. 306 for January (index 10).
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // Day of the era: 365 per year, plus a leap day every fourth year, less one every hundredth.
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int* year, int* month, int* day) {
    // Inverse of DaysFromCivil; the shift makes 0000-03-01 day zero. For z = 0: era 4, doe 135080,
    // yoe 369, doy 306, mp 10, giving 1970-01-01.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days of every fourth year and century, and the last day of the era,
    // before dividing by 365.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // March-based month index; indices 10 and 11 are January and February of the next calendar
    // year, hence the year + 1 below.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    *month = m;
    *day = d;
}

// The day of a value is its whole part (towards zero); the time of day is the
// magnitude of the fraction rounded to whole milliseconds, at most 23:59:59.999.
// Rounding never moves a value into the next day: a change at 23:59:59.9996 is a
// change of its own day, as the scans' day comparisons take it.
void SplitValue(double value, std::int64_t* days, std::int64_t* timeMs) {
    // A non-finite or out-of-range value is read as 0, i.e. 1899-12-30 00:00, so the calendar
    // parts always stay in range.
    if (!std::isfinite(value) || std::fabs(value) > kMaxDateValue) value = 0;
    const double whole = std::trunc(value);
    *days = static_cast<std::int64_t>(whole);
    // E.g. -1.25: whole -1, fraction magnitude 0.25, 21600000 ms (06:00). 0.99999999999 rounds to
    // 86400000, which the cap below turns into 86399999.
    const std::int64_t t = std::llround(std::fabs(value - whole) * kMsecsPerDay);
    *timeMs = std::min<std::int64_t>(t, kMsPerDay - 1);
}

// Indexed by month - 1; the day tables start at Monday to match dayOfWeek 1 = Monday.
const std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<const char*, 12> kLongMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
const std::array<const char*, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const std::array<const char*, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};

// ---- patterns ----

struct Token {
    // Literal tokens never stand two in a row, since AppendLiteral merges them.
    bool field = false;
    std::string text;  // the field token ("yyyy", "AP", "t") or the literal text
    // Joining src over all tokens gives back the pattern exactly, quotes and repeated t included;
    // LiteralSource rebuilds src when a literal's text changes.
    std::string src;   // the token as written in the pattern
};

// Length of the run of the character at p[i], e.g. 4 for yyyy; at least 1 when i is inside p.
int RunLength(const std::string& p, std::size_t i) {
    std::size_t j = i;
    while (j < p.size() && p[j] == p[i])
        ++j;
    return static_cast<int>(j - i);
}

// Merging keeps everything between two fields in one literal token, which DateSeparator and
// StripTimeZone rely on.
void AppendLiteral(std::vector<Token>& out, const std::string& text, const std::string& src) {
    if (!out.empty() && !out.back().field) {
        out.back().text += text;
        out.back().src += src;
    } else {
        out.push_back(Token{false, text, src});
    }
}

std::vector<Token> Tokenize(const std::string& p) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\'') {
            // quoted literal; '' inside or outside quotes is one quote
            std::size_t j = i + 1;
            std::string text;
            if (j < p.size() && p[j] == '\'') {
                AppendLiteral(out, "'", "''");
                i = j + 1;
                continue;
            }
            // Inside quotes a doubled quote adds one quote and a lone quote closes, e.g.
            // 'o''clock' gives the text o'clock; an unclosed quote takes the rest of the pattern
            // as literal.
            while (j < p.size()) {
                if (p[j] == '\'') {
                    if (j + 1 < p.size() && p[j + 1] == '\'') {
                        text += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += p[j++];
            }
            // Past the closing quote when there is one; an unclosed quote ends at the pattern's
            // end, so its src has no closing quote.
            const std::size_t end = j < p.size() ? j + 1 : j;
            AppendLiteral(out, text, p.substr(i, end - i));
            i = end;
            continue;
        }
        // take is how many letters of the run form one field, and 0 makes the character literal:
        // yyyyy gives yyyy and a literal y, a lone y is literal, and ddddd gives dddd then d.
        int take = 0;
        const int run = RunLength(p, i);
        switch (c) {
            case 'd':
            case 'M':
                take = run >= 4 ? 4 : run;
                break;
            case 'y':
                take = run >= 4 ? 4 : (run >= 2 ? 2 : 0);
                break;
            case 'h':
            case 'H':
            case 'm':
            case 's':
                take = run >= 2 ? 2 : 1;
                break;
            case 'z':
                take = run >= 3 ? 3 : 1;
                break;
            case 't':
                // A run of t of any length is one zone field with text t; its src keeps the whole
                // run.
                take = run;
                break;
            case 'A':
            case 'a':
                // AP when a P or p follows the A or a, else the lone letter.
                take = (i + 1 < p.size() && (p[i + 1] == 'P' || p[i + 1] == 'p')) ? 2 : 1;
                break;
            default:
                break;
        }
        if (take == 0) {
            AppendLiteral(out, std::string(1, c), std::string(1, c));
            ++i;
            continue;
        }
        std::string tok = p.substr(i, static_cast<std::size_t>(take));
        if (c == 't') tok = "t";
        out.push_back(Token{true, tok, p.substr(i, static_cast<std::size_t>(take))});
        i += static_cast<std::size_t>(take);
    }
    return out;
}

std::string Join(const std::vector<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens)
        s += t.src;
    return s;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// v in decimal with at least width digits (leading zeros); v is not negative.
std::string Pad(int v, int width) {
    // Digits go into buf in reverse, then zeros pad on the left: Pad(7, 2) is 07, Pad(0, 2) is 00,
    // and Pad(123, 2) is 123, never cut.
    char buf[16];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 15);
    std::string s;
    s.reserve(static_cast<std::size_t>(std::max(n, width)));
    for (int i = n; i < width; ++i)
        s.push_back('0');
    while (n > 0)
        s.push_back(buf[--n]);
    return s;
}

// A marker anywhere in the pattern switches h and hh of the whole pattern to 12-hour.
bool HasAmPm(const std::vector<Token>& tokens) {
    for (const Token& t : tokens)
        if (t.field && (t.text[0] == 'A' || t.text[0] == 'a')) return true;
    return false;
}

// Only A-Z change, so bytes beyond ASCII compare as written.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// Gregorian leap rule: 2000 is a leap year, 1900 is not, so 1900-02-29 is rejected.
bool IsValidDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= last;
}

// 1899-12-30 gives DaysFromCivil -25569 and so 0; 1970-01-01 gives 25569.
bool TryEncodeDate(int year, int month, int day, double* value) {
    if (!IsValidDate(year, month, day)) return false;
    *value = static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochOffset);
    return true;
}

// Gives 0 both for an invalid day and for 1899-12-30; TryEncodeDate tells them apart.
double EncodeDate(int year, int month, int day) {
    double v = 0;
    return TryEncodeDate(year, month, day, &v) ? v : 0;
}

// E.g. 12:00:00.000 is 43200000 ms, 0.5 of a day; since nothing is checked, 24:00 gives 1.0.
double EncodeTime(int hour, int minute, int second, int msec) {
    const std::int64_t ms =
        ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + msec;
    return static_cast<double>(ms) / kMsecsPerDay;
}

// Date and time both come from SplitValue, so a negative value's time is its fraction's magnitude
// and the hour stays within 0..23.
DateParts DecodeDateTime(double value) {
    std::int64_t days = 0, t = 0;
    SplitValue(value, &days, &t);
    DateParts p;
    CivilFromDays(days - kUnixEpochOffset, &p.Year, &p.Month, &p.Day);
    p.Hour = static_cast<int>(t / 3600000);
    p.Minute = static_cast<int>(t / 60000 % 60);
    p.Second = static_cast<int>(t / 1000 % 60);
    p.Msec = static_cast<int>(t % 1000);
    return p;
}

// Truncates towards zero, so -1.25 gives -1, the same day SplitValue takes.
double WholeDays(double value) {
    return std::trunc(value);
}

// The POSIX localtime_r turns the instant into the local wall-clock date and time, daylight saving
// included.
double LocalDateTimeFromUnix(std::int64_t seconds, int msec) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The whole day count of the local date; e.g. 1899-12-29 06:00 gives date -1 and time 0.25,
    // returned as -1.25.
    const double date = static_cast<double>(
        DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + kUnixEpochOffset);
    // A leap second (tm_sec 60) is held at 59 so the time stays within its minute.
    const double time = EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, msec);
    // before 1899-12-30 the time of day counts away from zero
    return date < 0 ? date - time : date + time;
}

double NowLocal() {
    using namespace std::chrono;
    const std::int64_t ms =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Floor division into seconds and a 0..999 remainder: ms = -1 gives remainder -1 from %,
    // corrected to second -1 and 999 ms.
    std::int64_t s = ms / 1000;
    std::int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --s;
    }
    return LocalDateTimeFromUnix(s, static_cast<int>(rest));
}

// ---- locale ----

std::string EnglishLocale::ShortMonthName(int month) const {
    // An out-of-range number gives an empty name instead of reading outside the table.
    return month >= 1 && month <= 12 ? kShortMonths[static_cast<std::size_t>(month - 1)] : "";
}
std::string EnglishLocale::LongMonthName(int month) const {
    return month >= 1 && month <= 12 ? kLongMonths[static_cast<std::size_t>(month - 1)] : "";
}
std::string EnglishLocale::ShortDayName(int dayOfWeek) const {
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? kShortDays[static_cast<std::size_t>(dayOfWeek - 1)]
                                            : "";
}
std::string EnglishLocale::LongDayName(int dayOfWeek) const {
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? kLongDays[static_cast<std::size_t>(dayOfWeek - 1)]
                                            : "";
}

// A function-local static is built once on first call, also across threads, and lives until exit,
// so callers may keep the reference.
const Locale& DefaultLocale() {
    static const EnglishLocale locale;
    return locale;
}

// Works on tokens, so a yy inside quotes stays literal: M/d/yy becomes M/d/yyyy while 'yy' is
// unchanged.
std::string WidenYear(const std::string& pattern) {
    std::vector<Token> tokens = Tokenize(pattern);
    for (Token& t : tokens) {
        if (t.field && t.text == "yy") {
            t.text = "yyyy";
            t.src = "yyyy";
        }
    }
    return Join(tokens);
}

namespace {

// The pattern text of a literal: the text itself when it reads back as literal
// text (no pattern letter, no quote), else the text in single quotes (a quote doubled).
std::string LiteralSource(const std::string& text) {
    // Text holding a pattern letter or a quote would be read back as fields, so it is quoted: " at
    // " holds t and becomes "' at '", while " - " stays plain.
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return std::string_view("dMyhHmsztAa'").find(c) != std::string_view::npos;
    });
    if (plain) return text;
    std::string src = "'";
    for (char c : text)
        src += c == '\'' ? std::string("''") : std::string(1, c);
    return src + "'";
}

void TrimTrailingBlanks(std::string& s) {
    while (!s.empty() && IsBlank(s.back()))
        s.pop_back();
}

void TrimLeadingBlanks(std::string& s) {
    std::size_t n = 0;
    while (n < s.size() && IsBlank(s[n]))
        ++n;
    s.erase(0, n);
}

bool EndsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& s, std::string_view head) {
    return s.compare(0, head.size(), head) == 0;
}

// Brackets that may enclose a time zone (the fullwidth pair in UTF-8).
constexpr std::pair<std::string_view, std::string_view> kZoneBrackets[] = {
    {"(", ")"}, {"[", "]"}, {"{", "}"}, {"\xEF\xBC\x88", "\xEF\xBC\x89"}};

}  // namespace

std::string StripTimeZone(const std::string& pattern) {
    // in is a modifiable copy so the literal after a zone can be trimmed before a later pass
    // pushes it.
    std::vector<Token> in = Tokenize(pattern);
    std::vector<Token> out;
    for (std::size_t k = 0; k < in.size(); ++k) {
        if (!(in[k].field && in[k].text == "t")) {
            out.push_back(in[k]);
            continue;
        }
        // Because literals are merged, at most one literal stands on each side of the zone.
        const bool hasBefore = !out.empty() && !out.back().field;
        const bool hasAfter = k + 1 < in.size() && !in[k + 1].field;
        std::string before = hasBefore ? out.back().text : std::string();
        std::string after = hasAfter ? in[k + 1].text : std::string();
        // brackets around the zone go with it, and so do the blanks inside them
        std::string open = before, close = after;
        TrimTrailingBlanks(open);
        TrimLeadingBlanks(close);
        // A bracket pair counts only when both halves touch the zone, blanks aside: for H:mm:ss
        // (t), before " (" becomes " " and after ")" becomes empty.
        for (const auto& [o, c] : kZoneBrackets) {
            if (EndsWith(open, o) && StartsWith(close, c)) {
                before = open.substr(0, open.size() - o.size());
                after = close.substr(c.size());
                break;
            }
        }
        // the blanks before the zone go with it; a zone at the start takes the
        // blanks after it instead
        TrimTrailingBlanks(before);
        // An emptied literal is dropped, never left as an empty token; a changed one gets a new
        // src so Join writes the trimmed text.
        if (hasBefore) {
            if (before.empty()) {
                out.pop_back();
            } else if (before != out.back().text) {
                out.back().text = before;
                out.back().src = LiteralSource(before);
            }
        }
        // E.g. t HH:mm: nothing precedes the zone, so the blank after it goes too and the result
        // is HH:mm.
        if (out.empty()) TrimLeadingBlanks(after);
        if (hasAfter) {
            if (after.empty()) {
                ++k;  // nothing of the literal after the zone is left
            } else if (after != in[k + 1].text) {
                in[k + 1].text = after;
                in[k + 1].src = LiteralSource(after);
            }
        }
    }
    // H:mm:ss (t) gives H:mm:ss, and h:mm:ss AP t gives h:mm:ss AP.
    return Join(out);
}

namespace {

// The code point of the valid sequence of n bytes at s[i].
std::uint32_t CodePoint(std::string_view s, std::size_t i, std::size_t n) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(s[k]) & 0xFFu; };
    if (n == 1) return byte(i);
    // The lead byte keeps its low 7 - n bits (0x1F for two bytes, 0x0F for three, 0x07 for four);
    // each continuation byte adds six more.
    std::uint32_t cp = byte(i) & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    return cp;
}

// Unicode format characters (general category Cf) that may stand in date patterns:
// the soft hyphen, the Arabic letter mark, zero-width and direction marks,
// embeddings, overrides and isolates, word joiners and the byte order mark.
bool IsFormatMark(std::uint32_t cp) {
    return cp == 0x00AD || cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
           (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF;
}

// Only numeric forms qualify; names such as MMM and time fields do not.
bool IsNumericDateField(const Token& t) {
    return t.field && (t.text == "d" || t.text == "dd" || t.text == "M" || t.text == "MM" ||
                       t.text == "yy" || t.text == "yyyy");
}

}  // namespace

std::string DateSeparator(const std::string& shortDatePattern) {
    const std::vector<Token> tokens = Tokenize(shortDatePattern);
    // Looks for field, literal, field with both fields numeric; the middle token is the whole text
    // between them.
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (!IsNumericDateField(tokens[i]) || tokens[i + 1].field ||
            !IsNumericDateField(tokens[i + 2]))
            continue;
        const std::string& text = tokens[i + 1].text;
        std::string blank;
        for (std::size_t k = 0; k < text.size();) {
            // a byte that starts no valid sequence is a character of an 8-bit code page
            const std::size_t seq = kovra::Utf8SequenceAt(text, k);
            // When no valid sequence starts at k, one byte is taken, so the scan always advances.
            const std::size_t n = seq ? seq : 1;
            // A blank is kept only as a fallback, so d. M. yyyy gives the dot, not the blank after
            // it.
            if (IsBlank(text[k])) {
                if (blank.empty()) blank = text.substr(k, 1);
            } else if (!(seq && IsFormatMark(CodePoint(text, k, seq)))) {
                return text.substr(k, n);
            }
            k += n;
        }
        // A text of only format marks yields nothing, and the search moves on to the next pair of
        // fields.
        if (!blank.empty()) return blank;
    }
    // E.g. d MMM yyyy: each literal sits beside MMM, so no pair of numeric fields qualifies.
    return "/";
}

std::string FormatPattern(double value, const std::string& pattern, const Locale& locale) {
    const std::vector<Token> tokens = Tokenize(pattern);
    const DateParts p = DecodeDateTime(value);
    std::int64_t days = 0, t = 0;
    SplitValue(value, &days, &t);
    // days 0 gives (5 % 7 + 7) % 7 + 1 = 6 with Monday = 1, and days -1 gives 5, Friday; the + 7
    // keeps the remainder of negative days positive.
    const int dow = static_cast<int>(((days + 5) % 7 + 7) % 7) + 1;  // 1899-12-30 was a Saturday
    const bool twelve = HasAmPm(tokens);
    // In 12-hour form hour 0 shows as 12 and hour 13 as 1.
    int h12 = p.Hour % 12;
    if (h12 == 0) h12 = 12;
    std::string out;
    for (const Token& tok : tokens) {
        if (!tok.field) {
            out += tok.text;
            continue;
        }
        const std::string& f = tok.text;
        // A field not matched below, such as t, adds nothing to the text.
        if (f == "d")
            out += std::to_string(p.Day);
        else if (f == "dd")
            out += Pad(p.Day, 2);
        else if (f == "ddd")
            out += locale.ShortDayName(dow);
        else if (f == "dddd")
            out += locale.LongDayName(dow);
        else if (f == "M")
            out += std::to_string(p.Month);
        else if (f == "MM")
            out += Pad(p.Month, 2);
        else if (f == "MMM")
            out += locale.ShortMonthName(p.Month);
        else if (f == "MMMM")
            out += locale.LongMonthName(p.Month);
        else if (f == "yy")
            out += Pad(p.Year % 100, 2);
        else if (f == "yyyy")
            out += Pad(p.Year, 4);
        else if (f == "h")
            out += std::to_string(twelve ? h12 : p.Hour);
        else if (f == "hh")
            out += Pad(twelve ? h12 : p.Hour, 2);
        else if (f == "H")
            out += std::to_string(p.Hour);
        else if (f == "HH")
            out += Pad(p.Hour, 2);
        else if (f == "m")
            out += std::to_string(p.Minute);
        else if (f == "mm")
            out += Pad(p.Minute, 2);
        else if (f == "s")
            out += std::to_string(p.Second);
        else if (f == "ss")
            out += Pad(p.Second, 2);
        else if (f == "z")
            out += std::to_string(p.Msec);
        else if (f == "zzz")
            out += Pad(p.Msec, 3);
        else if (f == "AP" || f == "A")
            out += p.Hour < 12 ? locale.AmText() : locale.PmText();
        else if (f == "ap" || f == "a")
            out += LowerAscii(p.Hour < 12 ? locale.AmText() : locale.PmText());
        // "t": no time zone is shown
    }
    return out;
}

// E.g. 07-Feb-2006; the month name comes from the locale.
std::string FormatDdMmmYyyy(double value, const Locale& locale) {
    const DateParts p = DecodeDateTime(value);
    return Pad(p.Day, 2) + "-" + locale.ShortMonthName(p.Month) + "-" + Pad(p.Year, 4);
}

std::string FormatMmmDdYyyy(double value, const Locale& locale) {
    const DateParts p = DecodeDateTime(value);
    return locale.ShortMonthName(p.Month) + " " + Pad(p.Day, 2) + ", " + Pad(p.Year, 4);
}

// Fixed eight characters with a four-digit year, so 0001-01-01 gives 00010101.
std::string FormatYyyymmdd(double value) {
    const DateParts p = DecodeDateTime(value);
    char s[8];
    int y = p.Year;  // 1..9999
    for (int i = 3; i >= 0; --i, y /= 10)
        s[i] = static_cast<char>('0' + y % 10);
    s[4] = static_cast<char>('0' + p.Month / 10);
    s[5] = static_cast<char>('0' + p.Month % 10);
    s[6] = static_cast<char>('0' + p.Day / 10);
    s[7] = static_cast<char>('0' + p.Day % 10);
    return std::string(s, 8);
}

std::string FormatHhNnSs(double value) {
    const DateParts p = DecodeDateTime(value);
    return Pad(p.Hour, 2) + ":" + Pad(p.Minute, 2) + ":" + Pad(p.Second, 2);
}

std::string FormatHhNnSsZzz(double value) {
    const DateParts p = DecodeDateTime(value);
    return Pad(p.Hour, 2) + ":" + Pad(p.Minute, 2) + ":" + Pad(p.Second, 2) + ":" + Pad(p.Msec, 3);
}

// The locale's two-digit year is widened, so M/d/yy shows 2/7/2006.
std::string FormatShortDate(double value, const Locale& locale) {
    return FormatPattern(value, WidenYear(locale.ShortDatePattern()), locale);
}

// FormatPattern would write nothing for t anyway, but stripping also removes the brackets and
// blanks around the zone.
std::string FormatLongTime(double value, const Locale& locale) {
    return FormatPattern(value, StripTimeZone(locale.LongTimePattern()), locale);
}

// t is the rounded millisecond count, so a time under half a millisecond after midnight counts as
// midnight and is left out.
std::string FormatDateTime(double value, const Locale& locale) {
    std::int64_t days = 0, t = 0;
    SplitValue(value, &days, &t);
    std::string s = FormatShortDate(value, locale);
    if (t != 0) s += " " + FormatLongTime(value, locale);
    return s;
}

bool ParseShortDate(const std::string& text, const Locale& locale, int currentYear, double* value) {
    // The locale's own pattern, so that a two-digit year is known as such; the
    // shown form (year widened) reads as well, since a year takes up to four digits.
    const std::vector<Token> tokens = Tokenize(locale.ShortDatePattern());
    // Only spaces and tabs are trimmed from both ends.
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    const std::string s = text.substr(b, e - b);
    std::size_t pos = 0;
    int year = -1, month = -1, day = -1, yearDigits = 0;

    // Reads minDigits to maxDigits ASCII digits at pos; at most four digits reach stoi, and pos
    // moves only on success.
    auto readNumber = [&](int minDigits, int maxDigits, int* out, int* digits) {
        std::size_t j = pos;
        while (j < s.size() && j - pos < static_cast<std::size_t>(maxDigits) && s[j] >= '0' &&
               s[j] <= '9')
            ++j;
        const int n = static_cast<int>(j - pos);
        if (n < minDigits || n == 0) return false;
        *out = std::stoi(s.substr(pos, static_cast<std::size_t>(n)));
        if (digits) *digits = n;
        pos = j;
        return true;
    };
    auto readName = [&](bool longNames, bool months, int* out) {
        // longest match first, without regard to case
        int best = -1;
        std::size_t bestLen = 0;
        const int count = months ? 12 : 7;
        for (int k = 1; k <= count; ++k) {
            const std::string name =
                months ? (longNames ? locale.LongMonthName(k) : locale.ShortMonthName(k))
                       : (longNames ? locale.LongDayName(k) : locale.ShortDayName(k));
            // Names no longer than the best so far are skipped, so the longest matching name wins;
            // a name reaching past the text end is skipped as well.
            if (name.empty() || name.size() <= bestLen || pos + name.size() > s.size()) continue;
            if (LowerAscii(s.substr(pos, name.size())) == LowerAscii(name)) {
                best = k;
                bestLen = name.size();
            }
        }
        if (best < 0) return false;
        *out = best;
        pos += bestLen;
        return true;
    };

    // One reading of the text; packedYearDigits is the width of a "yy" that another
    // number follows directly (2 as the pattern has it, 4 as the widened form shows it).
    bool hasPackedShortYear = false;
    // Each attempt resets pos and all fields, so a failed reading leaves nothing behind.
    auto attempt = [&](int packedYearDigits) {
        pos = 0;
        year = month = day = -1;
        yearDigits = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& tok = tokens[i];
            if (!tok.field) {
                if (s.compare(pos, tok.text.size(), tok.text) != 0) return false;
                pos += tok.text.size();
                continue;
            }
            // two-digit forms need both digits when another number follows directly
            const bool packed = i + 1 < tokens.size() && tokens[i + 1].field;
            const std::string& f = tok.text;
            int ignored = 0;
            if (f == "d" || f == "dd") {
                // E.g. in ddMM, dd must take two digits so 1102 can be split; a field at the end
                // or before a literal takes one or two.
                if (!readNumber(packed && f == "dd" ? 2 : 1, 2, &day, nullptr)) return false;
            } else if (f == "M" || f == "MM") {
                if (!readNumber(packed && f == "MM" ? 2 : 1, 2, &month, nullptr)) return false;
            } else if (f == "MMM" || f == "MMMM") {
                // Each form tries its own names first and the other kind only when none matches,
                // e.g. Feb also fills MMMM.
                if (!readName(f == "MMMM", true, &month) && !readName(f != "MMMM", true, &month))
                    return false;
            } else if (f == "ddd" || f == "dddd") {
                // The weekday name is only matched; its value is never compared with the date.
                if (!readName(f == "dddd", false, &ignored) &&
                    !readName(f != "dddd", false, &ignored))
                    return false;
            } else if (f == "yy" && packed) {
                // Tells the caller that a retry with four digits is worth making.
                hasPackedShortYear = true;
                if (!readNumber(packedYearDigits, packedYearDigits, &year, &yearDigits))
                    return false;
            } else if (f == "yy" || f == "yyyy") {
                if (!readNumber(1, 4, &year, &yearDigits)) return false;
            } else {
                return false;  // a time field has no place in a date
            }
        }
        // All text must be used and day, month and year must all be read, so a pattern lacking one
        // of them never succeeds.
        return pos == s.size() && year >= 0 && month >= 0 && day >= 0;
    };
    // E.g. pattern yyMMdd: 060207 reads on the first attempt; 20060207 reads 20, 06, 02 and leaves
    // 07, so the second attempt takes 2006, 02, 07.
    if (!attempt(2) && !(hasPackedShortYear && attempt(4))) return false;
    // E.g. currentYear 2024: base 1974, so 74..99 become 1974..1999 and 0..73 become 2000..2073.
    if (yearDigits <= 2) {
        const int base = currentYear - 50;
        year += base / 100 * 100;
        if (year < base) year += 100;
    }
    // Range and calendar checks happen only here, so 2/30/2006 or a four-digit year 0000 gives
    // false.
    return TryEncodeDate(year, month, day, value);
}

}  // namespace scan
