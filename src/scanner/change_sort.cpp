// Sorting the change file by well.
#include "change_sort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "dates.h"
#include "output_file.h"

namespace scan {

namespace {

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

namespace {

bool TryParseDateText(std::string_view text, double* date) {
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

}  // namespace

bool TryParseChangeDate(const std::string& text, double* date) {
    return TryParseDateText(text, date);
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
        !TryParseDateText(f[4], &r.ChangeDate))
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

namespace {

// The comb sort's next gap: the gap / 1.3 truncated (10 * gap / 13), 1 for 0,
// and 11 for 9 or 10.
std::int64_t NextGap(std::int64_t gap) {
    gap = gap * 10 / 13;
    if (gap == 0) return 1;
    if (gap == 9 || gap == 10) return 11;
    return gap;
}

// The comb sort over keys kept in index order: each exchange of two index entries
// exchanges their keys too, so a pass reads the keys as one contiguous array
// instead of through the index. The comparisons and exchanges are exactly those of
// the procedure described in the header, so the index ends the same. Used for keys
// spanning 2^32 or more.
void CombSortKeys(std::int64_t count, std::int32_t* index, std::int64_t* keys) {
    using Key = std::int64_t;
    std::int64_t gap = count;
    bool swapped = true;
    while (swapped || gap > 1) {
        gap = NextGap(gap);
        const std::int64_t last = count - 1 - gap;
        Key* const lo = keys;
        Key* const hi = keys + gap;
        std::int32_t* const ilo = index;
        std::int32_t* const ihi = index + gap;
        // Written without branches: whether two keys are exchanged is about as
        // likely as not in the early passes, so a branch would be mispredicted often.
        unsigned any = 0;
        for (std::int64_t i = 0; i <= last; ++i) {
            const Key a = lo[i];
            const Key b = hi[i];
            const bool exchange = a > b;
            const Key flipKey = (a ^ b) & (Key{0} - static_cast<Key>(exchange));
            lo[i] = a ^ flipKey;
            hi[i] = b ^ flipKey;
            const std::int32_t x = ilo[i];
            const std::int32_t y = ihi[i];
            const std::int32_t flip = (x ^ y) & -static_cast<std::int32_t>(exchange);
            ilo[i] = x ^ flip;
            ihi[i] = y ^ flip;
            any |= static_cast<unsigned>(exchange);
        }
        swapped = any != 0;
    }
}

// The same procedure over entries holding a key in the high 32 bits and an index
// entry in the low 32 bits: one array, so each exchange moves one 8-byte entry.
// Only the keys are compared: a > (b | 0xFFFFFFFF) exactly when a's key is above b's.
void CombSortPacked(std::int64_t count, std::uint64_t* entries) {
    std::int64_t gap = count;
    bool swapped = true;
    while (swapped || gap > 1) {
        gap = NextGap(gap);
        const std::int64_t last = count - 1 - gap;
        std::uint64_t* const lo = entries;
        std::uint64_t* const hi = entries + gap;
        unsigned any = 0;
        for (std::int64_t i = 0; i <= last; ++i) {
            const std::uint64_t a = lo[i];
            const std::uint64_t b = hi[i];
            const bool exchange = a > (b | 0xFFFFFFFFu);
            // a mask instead of a branch or a select, which the compiler may turn into one
            const std::uint64_t flip = (a ^ b) & (std::uint64_t{0} - exchange);
            lo[i] = a ^ flip;
            hi[i] = b ^ flip;
            any |= static_cast<unsigned>(exchange);
        }
        swapped = any != 0;
    }
}

}  // namespace

void CombSortIndex(std::int32_t count, std::int32_t* index, const ChangeRecord* records) {
    if (count < 2) return;  // no pass exchanges anything
    const std::size_t n = static_cast<std::size_t>(count);
    std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
    std::int64_t highest = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t key = records[index[i]].SortKey;
        lowest = std::min(lowest, key);
        highest = std::max(highest, key);
    }
    // Keys spanning less than 2^32 are sorted as their distance from the lowest key,
    // which orders them alike, packed with the index entry into 8 bytes. Either way
    // the copy costs 8 bytes per record while the sort runs.
    if (static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest) <=
        std::numeric_limits<std::uint32_t>::max()) {
        std::vector<std::uint64_t> entries(n);
        for (std::size_t i = 0; i < n; ++i)
            entries[i] = (static_cast<std::uint64_t>(records[index[i]].SortKey) -
                          static_cast<std::uint64_t>(lowest)) << 32 |
                         static_cast<std::uint32_t>(index[i]);
        CombSortPacked(count, entries.data());
        for (std::size_t i = 0; i < n; ++i)
            index[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(entries[i]));
    } else {
        std::vector<std::int64_t> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = records[index[i]].SortKey;
        CombSortKeys(count, index, keys.data());
    }
}

namespace detail {

ChangeLineReader::ChangeLineReader(std::size_t blockSize)
    : block_(std::max<std::size_t>(blockSize, 1)), buf_(block_ + kHead) {}

ChangeLineReader::~ChangeLineReader() {
    Close();
}

bool ChangeLineReader::Open(const char* path) {
    Close();
    pos_ = end_ = 0;
    atEnd_ = failed_ = inLongLine_ = false;
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return false;
    }
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    fd_ = fd;
    return true;
}

void ChangeLineReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Reads up to one block behind the unread bytes, which start at buf_[0].
bool ChangeLineReader::Fill() {
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    ssize_t n;
    do {
        n = ::read(fd_, buf_.data() + end_, block_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        failed_ = true;
        return false;
    }
    if (n == 0) atEnd_ = true;
    end_ += static_cast<std::size_t>(n);
    return true;
}

namespace {

// The characters the line reader stores of a line of raw bytes (its line end
// removed): a CR just before the line end belongs to the line end, and only the
// first 1024 characters are kept. A line of more than kHead bytes is handed in as
// its first kHead bytes, which give the same characters.
std::string_view StoredText(const char* p, std::size_t n) {
    if (n > 0 && p[n - 1] == '\r') --n;
    return std::string_view(p, std::min(n, kChangeLineMax));
}

}  // namespace

bool ChangeLineReader::Next(std::string_view* line) {
    for (;;) {
        const char* const p = buf_.data() + pos_;
        const std::size_t n = end_ - pos_;
        if (const void* lf = n > 0 ? std::memchr(p, '\n', n) : nullptr) {
            const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
            pos_ += len + 1;
            if (inLongLine_) {
                inLongLine_ = false;
                *line = StoredText(head_, kHead);
            } else {
                *line = StoredText(p, len);
            }
            return true;
        }
        if (failed_) return false;  // the interrupted line is dropped
        if (atEnd_) {
            // the last line has no line end
            pos_ = end_;
            if (inLongLine_) {
                inLongLine_ = false;
                *line = StoredText(head_, kHead);
                return true;
            }
            if (n == 0) return false;
            *line = StoredText(p, n);
            return true;
        }
        // No line end in the buffer: keep the start of the line and read on. A line
        // start longer than kHead keeps only what the reader would store of it.
        if (!inLongLine_ && n > kHead) {
            std::memcpy(head_, p, kHead);
            inLongLine_ = true;
        }
        if (inLongLine_) {
            pos_ = end_ = 0;
        } else {
            std::memmove(buf_.data(), p, n);
            pos_ = 0;
            end_ = n;
        }
        Fill();
    }
}

namespace {

// The eight characters of a date field: the value TryParseDateText gives, cached for
// the last text seen (a change file holds few distinct days).
struct DateCache {
    std::uint64_t text = 0;
    double value = 0;
    bool valid = false;  // text holds a date that reads
};

// The common form: four decimal integers (each an optional '-' and digits, within 32
// bits) and eight digits of a valid day, separated by single commas, nothing else.
// Such a line reads the same by ParseChangeText (every character is a digit, '-' or
// ',' there, so it takes the same values by std::from_chars). False when the line is
// not of that form; the caller then reads it by ParseChangeText.
inline bool ParseCommonLine(std::string_view line, DateCache& cache, ChangeRecord* record) {
    const char* p = line.data();
    const char* const e = p + line.size();
    std::int32_t v[4];
    for (std::int32_t& out : v) {
        bool negative = false;
        if (p < e && *p == '-') {
            negative = true;
            ++p;
        }
        if (p == e || static_cast<unsigned char>(*p - '0') > 9) return false;
        std::uint64_t m = 0;
        do {
            m = m * 10 + static_cast<unsigned>(*p - '0');
            if (m > 2147483648u) return false;  // out of range: the general reading refuses it
            ++p;
        } while (p < e && static_cast<unsigned char>(*p - '0') <= 9);
        if (p == e || *p != ',') return false;
        ++p;
        if (negative) {
            out = static_cast<std::int32_t>(-static_cast<std::int64_t>(m));
        } else {
            if (m > 2147483647u) return false;
            out = static_cast<std::int32_t>(m);
        }
    }
    if (e - p != 8) return false;
    std::uint64_t text;
    std::memcpy(&text, p, 8);
    if (!cache.valid || text != cache.text) {
        for (int i = 0; i < 8; ++i)
            if (static_cast<unsigned char>(p[i] - '0') > 9) return false;
        double date = 0;
        if (!TryParseDateText(std::string_view(p, 8), &date)) return false;
        cache.text = text;
        cache.value = date;
        cache.valid = true;
    }
    record->Wsn = v[0];
    record->DataType = v[1];
    record->SubKey1 = v[2];
    record->SubKey2 = v[3];
    record->ChangeDate = cache.value;
    record->SortKey = ChangeSortKey(v[0], v[1]);
    return true;
}

// The text up to a NUL, as the line reader's buffer reads as a C string.
std::string_view UpToNul(std::string_view line) {
    const void* z = line.empty() ? nullptr : std::memchr(line.data(), '\0', line.size());
    return z == nullptr ? line
                        : line.substr(0, static_cast<std::size_t>(static_cast<const char*>(z) -
                                                                  line.data()));
}

bool ParseLoadedLine(std::string_view line, DateCache& cache, ChangeRecord* record) {
    if (ParseCommonLine(line, cache, record)) return true;
    return ParseChangeText(UpToNul(line), record);
}

}  // namespace

bool ParseChangeLineText(std::string_view line, ChangeRecord* record) {
    DateCache cache;
    return ParseLoadedLine(line, cache, record);
}

std::int32_t LoadChangeRecordsWithBlock(ScanContext& ctx, std::int32_t capacity,
                                        std::int32_t* index, ChangeRecord* records,
                                        std::size_t blockSize) {
    ChangeLineReader reader(blockSize);
    // a change file the driver holds back from publishing is read where it was written
    const std::string& source =
        ctx.ChangeFileSource.empty() ? ctx.ChangeFileName : ctx.ChangeFileSource;
    if (!reader.Open(source.c_str())) {
        ctx.LogLine("Unable To Open: " + ctx.ChangeFileName);
        return 0;
    }
    std::int32_t k = 0;
    DateCache cache;
    std::string_view line;
    while (k < capacity && reader.Next(&line)) {
        if (ParseLoadedLine(line, cache, &records[k])) {
            index[k] = k;
            ++k;
        }
    }
    reader.Close();
    ctx.LogLine("Sorting...");
    CombSortIndex(k, index, records);
    ctx.LogLine("Sorting Complete...");
    return k;
}

namespace {

// FormatYyyymmdd of a few recent date values: the text depends on the value alone,
// and a sorted change file repeats a few days in any order.
class DateTextCache {
  public:
    const char* Text(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Entry& e = entries_[(bits * 0x9E3779B97F4A7C15u) >> 56];
        if (!e.used || e.bits != bits) {
            const std::string text = FormatYyyymmdd(value);
            std::memcpy(e.text, text.data(), 8);
            // as the line writer: a CR or LF would be written as a blank
            for (char& c : e.text)
                if (c == '\r' || c == '\n') c = ' ';
            e.bits = bits;
            e.used = true;
        }
        return e.text;
    }

  private:
    struct Entry {
        std::uint64_t bits = 0;
        bool used = false;
        char text[8] = {};
    };
    static constexpr std::size_t kEntries = 256;  // the top 8 bits of the hash
    Entry entries_[kEntries];
};

// Longest line: four numbers of at most 11 characters, four commas, eight digits, CR LF.
constexpr std::size_t kMaxChangeLine = 4 * 11 + 4 + 8 + 2;

}  // namespace

bool WriteSortedChangesWithBlock(ScanContext& ctx, std::int32_t count, const std::int32_t* index,
                                 const ChangeRecord* records, const std::string& path,
                                 std::size_t blockSize) {
    if (count < 1) return true;
    ctx.LogLine("Writing Sorted Change Records to Disk");
    // The lines go to a new file beside path that replaces it only when every write
    // and the commit succeeded; otherwise path keeps its old content. These are the
    // options the utility library's text handles write with.
    files::OutputOptions options;
    options.bufferSize = 64 * 1024;
    files::OutputFile out;
    bool ok = out.Open(path.c_str(), options);
    if (ok) {
        const std::size_t block = std::max<std::size_t>(blockSize, 1);
        std::vector<char> buffer(block + kMaxChangeLine);
        auto dates = std::make_unique<DateTextCache>();
        char* const begin = buffer.data();
        char* const limit = begin + block;  // a line starting before it still fits
        char* const end = begin + buffer.size();
        char* p = begin;
        for (std::int32_t i = 0; i < count; ++i) {
            const ChangeRecord& r = records[index[i]];
            p = std::to_chars(p, end, r.Wsn).ptr;
            *p++ = ',';
            p = std::to_chars(p, end, r.DataType).ptr;
            *p++ = ',';
            p = std::to_chars(p, end, r.SubKey1).ptr;
            *p++ = ',';
            p = std::to_chars(p, end, r.SubKey2).ptr;
            *p++ = ',';
            std::memcpy(p, dates->Text(r.ChangeDate), 8);
            p += 8;
            *p++ = '\r';
            *p++ = '\n';
            if (p >= limit) {
                if (!out.Write(begin, static_cast<std::size_t>(p - begin))) {
                    ok = false;
                    break;
                }
                p = begin;
            }
        }
        if (ok && p != begin) ok = out.Write(begin, static_cast<std::size_t>(p - begin));
        // after a failed write the commit discards the new file and reports that write
        if (!out.Commit()) ok = false;
    }
    if (!ok) {
        const int reason = out.ErrorNumber();
        ctx.LogError("Unable To Write Sorted Change Records:");
        ctx.LogError(path + (reason == 0 ? "" : " (" + std::string(std::strerror(reason)) + ")"));
    } else if (path == ctx.ChangeFileName) {
        ctx.ChangeFileRewritten = true;
    }
    return ok;
}

}  // namespace detail

std::int32_t LoadChangeRecords(ScanContext& ctx, std::int32_t capacity, std::int32_t* index,
                               ChangeRecord* records) {
    return detail::LoadChangeRecordsWithBlock(ctx, capacity, index, records,
                                              detail::kChangeReadBlock);
}

bool WriteSortedChanges(ScanContext& ctx, std::int32_t count, const std::int32_t* index,
                        const ChangeRecord* records, const std::string& path) {
    return detail::WriteSortedChangesWithBlock(ctx, count, index, records, path,
                                               detail::kChangeWriteBlock);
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
