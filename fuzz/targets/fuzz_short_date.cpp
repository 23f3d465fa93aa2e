// Date text parsing: ParseShortDate under any short date pattern.
// Input: a first line with the pattern (empty: "M/d/yy"), then the date text.
// Checks: an accepted text gives a whole day of a valid calendar date; the date
// written in the same pattern (year widened to four digits) reads back to the
// same day, for patterns whose fields can be told apart (no two day, month or year
// fields side by side: "dyyyy" reads "22024" as day 22 of year 024).
#include <cmath>

#include "dates.h"
#include "fuzz_util.h"

namespace {

// True when no two runs of d, M and y follow each other directly and nothing is quoted.
bool FieldsApart(const std::string& pattern) {
    if (pattern.find('\'') != std::string::npos) return false;
    auto field = [](char c) { return c == 'd' || c == 'M' || c == 'y'; };
    for (std::size_t i = 1; i < pattern.size(); ++i)
        if (field(pattern[i - 1]) && field(pattern[i]) && pattern[i - 1] != pattern[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    std::string pattern(eol == input.npos ? std::string_view() : input.substr(0, eol));
    const std::string text(eol == input.npos ? input : input.substr(eol + 1));
    if (pattern.size() > 64) return 0;
    if (pattern.empty()) pattern = "M/d/yy";
    const scan::EnglishLocale locale(pattern, "h:mm:ss AP");

    for (const int currentYear : {2026, 1, 9999}) {
        double value = -12345.5;
        if (!scan::ParseShortDate(text, locale, currentYear, &value)) continue;
        FUZZ_CHECK(std::isfinite(value) && value == std::floor(value), text);
        const scan::DateParts p = scan::DecodeDateTime(value);
        FUZZ_CHECK(scan::IsValidDate(p.Year, p.Month, p.Day), text);
        const std::string written = scan::FormatShortDate(value, locale);
        double again = -1;
        if (FieldsApart(pattern) && scan::ParseShortDate(written, locale, currentYear, &again))
            FUZZ_CHECK(again == value, text + " -> " + written);
    }
    return 0;
}
