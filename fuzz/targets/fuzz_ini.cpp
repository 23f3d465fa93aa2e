// The INI module: ProfileGet and ProfileSet on any bytes.
// Input: a first line "section<TAB>key<TAB>value[<TAB>section2<TAB>key2]..." naming
// the key to set and more keys to look at, then the file's bytes.
// Checks, besides no crash and no sanitizer report:
//  - a plain value set under a plain section and key reads back as it was set;
//  - setting one key never changes what any other key reads;
//  - ParseProfileInt reads back the decimal text of the numbers it accepts.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "ini_profile.h"

namespace {

std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        out.emplace_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

std::string Trim(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
    };
    std::size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return std::string(s.substr(a, b - a));
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A name the module handles as a plain name: letters, digits and a few signs,
// nothing at either end that reading would strip.
bool PlainName(std::string_view s) {
    if (s.empty() || s.size() > 40) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-')
            return false;
    return true;
}

// A value that reads back as written: printable ASCII, no blank at either end,
// no outer quotes.
bool PlainValue(std::string_view v) {
    if (v.size() > ini::kMaxValueChars) return false;
    for (char c : v)
        if (c < 0x20 || c > 0x7E) return false;
    if (!v.empty() && (v.front() == ' ' || v.back() == ' ')) return false;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return false;
    return true;
}

// The section and key names of an 8-bit file, as a reader of its lines sees them.
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view content) {
    std::vector<std::pair<std::string, std::string>> names;
    std::string section;
    std::string line;
    auto take = [&] {
        const std::string t = Trim(line.substr(0, line.find('\0')));  // a NUL ends the text
        if (!t.empty() && t[0] == '[') {
            const std::size_t close = t.find(']');
            section = Trim(t.substr(1, close == std::string::npos ? t.npos : close - 1));
        } else if (const std::size_t eq = t.find('='); eq != std::string::npos && t[0] != ';') {
            names.emplace_back(section, Trim(t.substr(0, eq)));
        }
        line.clear();
    };
    for (char c : content) {
        if (c == '\r' || c == '\n') take();
        else line += c;
        if (names.size() > 64) break;
    }
    take();
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    const std::string_view header = eol == input.npos ? input : input.substr(0, eol);
    const std::string_view content = eol == input.npos ? std::string_view() : input.substr(eol + 1);
    if (header.size() > 4096) return 0;
    std::vector<std::string> fields = Split(header, '\t');
    fields.resize(std::max<std::size_t>(fields.size(), 3));
    const std::string& section = fields[0];
    const std::string& key = fields[1];
    const std::string& value = fields[2];

    std::vector<std::pair<std::string, std::string>> probes = NamesIn(content);
    for (std::size_t i = 3; i + 1 < fields.size(); i += 2) probes.emplace_back(fields[i], fields[i + 1]);
    probes.emplace_back(section, key);

    std::vector<std::optional<std::string>> before;
    before.reserve(probes.size());
    for (const auto& [s, k] : probes) before.push_back(ini::ProfileGet(content, s, k));

    const std::string updated = ini::ProfileSet(content, section, key, value);
    const bool plain = PlainName(section) && PlainName(key) && PlainValue(value);
    if (plain) {
        const std::optional<std::string> got = ini::ProfileGet(updated, section, key);
        FUZZ_CHECK(got.has_value(), "[" + section + "] " + key + " absent after set");
        FUZZ_CHECK(*got == value, "[" + section + "] " + key + " reads '" + *got + "'");
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const auto& [s, k] = probes[i];
            if (SameName(Trim(s), section) && SameName(Trim(k), key)) continue;
            const std::optional<std::string> after = ini::ProfileGet(updated, s, k);
            FUZZ_CHECK(after == before[i], "[" + s + "] " + k + " changed from '" +
                                               before[i].value_or("<absent>") + "' to '" +
                                               after.value_or("<absent>") + "'");
        }
        // setting the same value again changes nothing
        FUZZ_CHECK(ini::ProfileSet(updated, section, key, value) == updated, "second set differs");
    }

    if (const std::optional<std::int32_t> n = ini::ParseProfileInt(value)) {
        FUZZ_CHECK(ini::ParseProfileInt(std::to_string(*n)) == n, value);
    }
    return 0;
}
