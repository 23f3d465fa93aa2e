// Sorting the change file by well.
#include "change_sort.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "change_file.h"
#include "dates.h"
#include "svcutil.h"

namespace scan {

namespace {

constexpr std::int32_t kMaxLine = 1024;

bool IsSeparatorBlank(char c) {
    return c >= 1 && c <= ' ';
}

// A decimal integer with an optional sign, nothing else, within 32 bits.
bool ParseInt32(const std::string& s, std::int32_t* out) {
    if (s.empty()) return false;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    if (s.size() - i > 11) return false;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

std::vector<std::string> SplitCommaText(const std::string& line) {
    std::vector<std::string> fields;
    const std::size_t n = line.size();
    std::size_t p = 0;
    // a NUL ends the text
    const std::size_t end = [&] {
        const std::size_t z = line.find('\0');
        return z == std::string::npos ? n : z;
    }();
    while (p < end && IsSeparatorBlank(line[p]))
        ++p;
    while (p < end) {
        std::string field;
        if (line[p] == '"') {
            ++p;
            while (p < end) {
                if (line[p] == '"') {
                    if (p + 1 < end && line[p + 1] == '"') {
                        field += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += line[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < end && !IsSeparatorBlank(line[p]) && line[p] != ',')
                ++p;
            field = line.substr(start, p - start);
        }
        fields.push_back(std::move(field));
        while (p < end && IsSeparatorBlank(line[p]))
            ++p;
        if (p < end && line[p] == ',') {
            do {
                ++p;
            } while (p < end && IsSeparatorBlank(line[p]));
        }
    }
    return fields;
}

bool TryParseChangeDate(const std::string& text, double* date) {
    if (text.size() != 8) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto digits = [&](std::size_t at, std::size_t count) {
        int v = 0;
        for (std::size_t i = at; i < at + count; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    const int year = digits(0, 4);
    const int month = digits(4, 2);
    const int day = digits(6, 2);
    return TryEncodeDate(year, month, day, date);
}

double ParseChangeDate(const std::string& text) {
    double d = 0;
    return TryParseChangeDate(text, &d) ? d : 0;
}

namespace {

bool ParseDigitsInt32(std::string_view f, std::int32_t* out) {
    if (f.empty()) return false;
    const auto r = std::from_chars(f.data(), f.data() + f.size(), *out);
    return r.ec == std::errc() && r.ptr == f.data() + f.size();
}

// The common form "int,int,int,int,YYYYMMDD" with no blanks, quotes or signs other
// than a leading minus: read directly. False leaves it to the general reading.
bool ParsePlainLine(std::string_view line, ChangeRecord* record, bool* plain) {
    auto notPlain = [plain] {
        *plain = false;
        return false;
    };
    std::string_view f[5];
    std::size_t start = 0;
    int n = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',') {
            if (n == 5) return notPlain();
            f[n++] = line.substr(start, i - start);
            start = i + 1;
            continue;
        }
        const char c = line[i];
        if (!((c >= '0' && c <= '9') || c == '-')) return notPlain();
    }
    if (n != 5) return notPlain();
    for (const std::string_view& x : f)
        if (x.empty()) return notPlain();
    *plain = true;
    ChangeRecord r;
    if (!ParseDigitsInt32(f[0], &r.Wsn) || !ParseDigitsInt32(f[1], &r.DataType) ||
        !ParseDigitsInt32(f[2], &r.SubKey1) || !ParseDigitsInt32(f[3], &r.SubKey2) ||
        !TryParseChangeDate(std::string(f[4]), &r.ChangeDate))
        return false;
    r.SortKey = ChangeSortKey(r.Wsn, r.DataType);
    *record = r;
    return true;
}

bool ParseChangeText(std::string_view line, ChangeRecord* record) {
    bool plain = false;
    const bool ok = ParsePlainLine(line, record, &plain);
    if (plain) return ok;
    const std::vector<std::string> f = SplitCommaText(std::string(line));
    if (f.size() != 5) return false;
    ChangeRecord r;
    if (!ParseInt32(f[0], &r.Wsn) || !ParseInt32(f[1], &r.DataType) ||
        !ParseInt32(f[2], &r.SubKey1) || !ParseInt32(f[3], &r.SubKey2) ||
        !TryParseChangeDate(f[4], &r.ChangeDate))
        return false;
    r.SortKey = ChangeSortKey(r.Wsn, r.DataType);
    *record = r;
    return true;
}

}  // namespace

bool ParseChangeLine(const std::string& line, ChangeRecord* record) {
    return ParseChangeText(line, record);
}

void CombSortIndex(std::int32_t count, std::int32_t* index, const ChangeRecord* records) {
    std::int64_t gap = count;
    bool swapped = true;
    while (swapped || gap > 1) {
        gap = gap * 10 / 13;
        if (gap == 0)
            gap = 1;
        else if (gap == 9 || gap == 10)
            gap = 11;
        swapped = false;
        const std::int64_t last = static_cast<std::int64_t>(count) - 1 - gap;
        for (std::int64_t i = 0; i <= last; ++i) {
            std::int32_t* a = &index[i];
            std::int32_t* b = &index[i + gap];
            if (records[*a].SortKey > records[*b].SortKey) {
                svc::CISWAP(a, b);
                swapped = true;
            }
        }
    }
}

std::int32_t LoadChangeRecords(ScanContext& ctx, std::int32_t capacity, std::int32_t* index,
                               ChangeRecord* records) {
    const std::int32_t h = svc::COPENASCIIFILE(ctx.ChangeFileName.c_str(), 0);
    if (h == 0) {
        ctx.LogLine("Unable To Open: " + ctx.ChangeFileName);
        return 0;
    }
    std::int32_t k = 0;
    char buffer[kMaxLine + 1];
    std::int32_t rc = svc::CREADASCIIFILE(h, kMaxLine, buffer);
    while (rc > 0 && k < capacity) {
        ChangeRecord r;
        if (ParseChangeText(buffer, &r)) {
            records[k] = r;
            index[k] = k;
            ++k;
        }
        rc = svc::CREADASCIIFILE(h, kMaxLine, buffer);
    }
    svc::CCLOSEASCIIFILE(h);
    ctx.LogLine("Sorting...");
    CombSortIndex(k, index, records);
    ctx.LogLine("Sorting Complete...");
    return k;
}

bool WriteSortedChanges(ScanContext& ctx, std::int32_t count, const std::int32_t* index,
                        const ChangeRecord* records, const std::string& path) {
    if (count < 1) return true;
    ctx.LogLine("Writing Sorted Change Records to Disk");
    // The handle writes a new file beside path that replaces it only when every line
    // and the close succeeded; otherwise path keeps its old content.
    bool ok = false;
    int reason = 0;
    const std::int32_t h = svc::COPENASCIIFILE(path.c_str(), 1);
    if (h == 0) {
        reason = errno;
    } else {
        ok = true;
        for (std::int32_t i = 0; i < count && ok; ++i) {
            const ChangeRecord& r = records[index[i]];
            const std::string line =
                FormatChangeLine(r.Wsn, r.DataType, r.SubKey1, r.SubKey2, r.ChangeDate);
            if (svc::CWRITEASCIIFILE(h, line.c_str()) != 0) ok = false;
        }
        // after a failed write the close discards the new file and reports that write
        if (svc::CCLOSEASCIIFILE(h) != 0) {
            ok = false;
            reason = errno;
        }
    }
    if (!ok) {
        ctx.LogError("Unable To Write Sorted Change Records:");
        ctx.LogError(path + (reason == 0 ? "" : " (" + std::string(std::strerror(reason)) + ")"));
    }
    return ok;
}

void SortChangeFile(ScanContext& ctx, const std::string& path) {
    if (ctx.ChangeCount <= 1) return;
    ctx.LogLine("Sorting Changes By Well");
    std::vector<std::int32_t> index(static_cast<std::size_t>(ctx.ChangeCount));
    std::vector<ChangeRecord> records(static_cast<std::size_t>(ctx.ChangeCount));
    const std::int32_t k = LoadChangeRecords(ctx, ctx.ChangeCount, index.data(), records.data());
    if (k > 0) WriteSortedChanges(ctx, k, index.data(), records.data(), path);
}

}  // namespace scan
