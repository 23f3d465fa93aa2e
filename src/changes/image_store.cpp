// The image store: its SQLite file, the encoding of a well's image and of a well's
// change, and their compression.
#include "image_store.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string_view>

namespace changes {

namespace {

// ---- byte encoding: varints and length-prefixed texts ----

class Writer {
  public:
    void Var(std::uint64_t v) {
        while (v >= 0x80) {
            out_.push_back(static_cast<char>((v & 0x7F) | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<char>(v));
    }
    void Text(const std::string& s) {
        Var(s.size());
        out_.append(s);
    }
    void Double(double d) {
        char b[8];
        std::memcpy(b, &d, 8);
        out_.append(b, 8);
    }
    std::string& Out() { return out_; }

  private:
    std::string out_;
};

class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    Reader(std::string_view in, std::size_t from, std::size_t to) : in_(in.substr(0, to)), p_(from) {}
    bool Var(std::uint64_t* v) {
        *v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ >= in_.size()) return false;
            const auto c = static_cast<unsigned char>(in_[p_++]);
            *v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
            if ((c & 0x80) == 0) return true;
        }
        return false;
    }
    bool Int(int* v) {
        std::uint64_t u;
        if (!Var(&u) || u > 0x7FFFFFFF) return false;
        *v = static_cast<int>(u);
        return true;
    }
    bool View(std::string_view* s) {
        std::uint64_t n;
        if (!Var(&n) || n > in_.size() - p_) return false;
        *s = in_.substr(p_, n);
        p_ += n;
        return true;
    }
    bool Text(std::string* s) {
        std::string_view v;
        if (!View(&v)) return false;
        s->assign(v);
        return true;
    }
    bool Double(double* d) {
        if (in_.size() - p_ < 8) return false;
        std::memcpy(d, in_.data() + p_, 8);
        p_ += 8;
        return true;
    }
    bool Fixed32(std::uint64_t* v) {
        if (in_.size() - p_ < 4) return false;
        *v = 0;
        for (int k = 0; k < 4; ++k)
            *v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[p_ + static_cast<std::size_t>(k)])) << (8 * k);
        p_ += 4;
        return true;
    }
    bool Byte(std::uint64_t* v) {
        if (p_ >= in_.size()) return false;
        *v = static_cast<unsigned char>(in_[p_++]);
        return true;
    }
    bool AtEnd() const { return p_ == in_.size(); }
    std::size_t Position() const { return p_; }

  private:
    std::string_view in_;
    std::size_t p_ = 0;
};

// ---- lines packed field by field (the older form, still read) ----
//
// Stores written before the column form kept a section's lines field by field: each
// field after the keyword is either
// a number written in the plain decimal form ("-12.3400", "7"), kept as its number of
// decimals and the difference of its digits from the section's previous number (log
// samples, stations and monthly volumes then take a byte or two each), or any other
// text, kept as written. A number is packed only when writing it back gives the very
// same text, so every line reads back byte for byte.

constexpr int kMaxPackedDecimals = 9;
constexpr bool kDelta = true;  // the difference from the previous number

// The digits of a plain decimal number (the decimal point removed) and its number of
// decimals; false for any other text or one that would not be written back the same.
bool ParsePlainNumber(std::string_view f, std::int64_t* digits, int* decimals) {
    if (f.empty() || f.size() > 19) return false;
    std::size_t i = 0;
    const bool negative = f[0] == '-';
    if (negative) ++i;
    const std::size_t intStart = i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9')
        ++i;
    const std::size_t intLen = i - intStart;
    if (intLen == 0 || (intLen > 1 && f[intStart] == '0')) return false;
    int dec = 0;
    if (i < f.size()) {
        if (f[i] != '.') return false;
        ++i;
        const std::size_t fracStart = i;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9')
            ++i;
        dec = static_cast<int>(i - fracStart);
        if (i != f.size() || dec == 0 || dec > kMaxPackedDecimals) return false;
    }
    if (intLen + static_cast<std::size_t>(dec) > 18) return false;  // held by an int64
    std::int64_t v = 0;
    for (char c : f)
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    if (negative) {
        if (v == 0) return false;  // "-0" and "-0.00" stay texts
        v = -v;
    }
    *digits = v;
    *decimals = dec;
    return true;
}

void PutPlainNumber(std::string& out, std::int64_t digits, int decimals) {
    char buf[32];
    const bool negative = digits < 0;
    std::uint64_t u = negative ? static_cast<std::uint64_t>(-digits) : static_cast<std::uint64_t>(digits);
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0 || n <= decimals);
    if (negative) out.push_back('-');
    for (int k = n - 1; k >= 0; --k) {
        out.push_back(buf[k]);
        if (k == decimals && decimals > 0) out.push_back('.');
    }
}

std::uint64_t ZigZag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t UnZigZag(std::uint64_t u) {
    return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

// Field kinds: 0 a text (length and bytes), 1 + d a number of d decimals (the
// difference from the previous number), and kLineEnd after a line's last field.
constexpr std::uint64_t kLineEnd = kMaxPackedDecimals + 2;

bool UnpackLines(Reader& r, std::vector<std::string>* lines) {
    std::uint64_t count;
    if (!r.Var(&count)) return false;
    std::int64_t previous = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string line;
        bool first = true;
        while (true) {
            std::uint64_t kind;
            if (!r.Var(&kind)) return false;
            if (kind == kLineEnd) break;
            if (!first) line.push_back(',');
            first = false;
            if (kind == 0) {
                std::string f;
                if (!r.Text(&f)) return false;
                line += f;
            } else if (kind <= kMaxPackedDecimals + 1) {
                std::uint64_t z;
                if (!r.Var(&z)) return false;
                const std::int64_t v = previous + UnZigZag(z);
                if (kDelta) previous = v;
                PutPlainNumber(line, v, static_cast<int>(kind - 1));
            } else {
                return false;
            }
        }
        lines->push_back(std::move(line));
    }
    return true;
}

// ---- lines packed column by column (the current form) ----
//
// A well's sections are laid out as separate streams, each compressed well in its
// own right once they are put one after another:
//   shape:  per section its line count, its predictor and the byte width of its
//           numbers, then each line's field count;
//   kinds:  per field, a text, a text the same as the field above it (the same
//           column of the section's previous line), or a number of d decimals;
//   texts:  the texts' lengths and bytes;
//   planes: the numbers' residuals (zigzag) split into bytes, the lowest byte of
//           every number first, then the next byte of every number, and so on.
// A number is packed only when it is written back the very same text
// (ParsePlainNumber), so every line reads back byte for byte. A number is kept as
// its difference from a prediction, chosen per section as the one that makes the
// residuals smallest: the section's previous number (log samples in order), the same
// column's previous number (monthly volumes), or the same column's previous step
// continued (depths and stations stepping by a constant).

constexpr std::uint64_t kKindText = 0;
constexpr std::uint64_t kKindRepeat = 1;    // the same text as the field above it
constexpr std::uint64_t kKindNumber = 2;    // + decimals
constexpr std::uint64_t kKindEnd = kKindNumber + kMaxPackedDecimals + 1;
enum Predictor : int { kPrevious = 0, kColumn = 1, kColumnStep = 2, kPredictors = 3 };

// The state of a section's predictions while its numbers are written or read.
struct Predictions {
    std::int64_t previous = 0;
    std::vector<std::int64_t> last, beforeLast;
    std::vector<unsigned char> seen;  // 0 none, 1 last, 2 both
    void Reset() {
        previous = 0;
        last.clear();
        beforeLast.clear();
        seen.clear();
    }
    std::int64_t Predict(int predictor, std::size_t column) const {
        if (predictor == kPrevious) return previous;
        if (column >= seen.size() || seen[column] == 0) return 0;
        if (predictor == kColumn || seen[column] == 1) return last[column];
        // wraps rather than overflows: the reader wraps the same way
        return static_cast<std::int64_t>(2 * static_cast<std::uint64_t>(last[column]) -
                                         static_cast<std::uint64_t>(beforeLast[column]));
    }
    void Add(std::size_t column, std::int64_t v) {
        previous = v;
        if (column >= seen.size()) {
            last.resize(column + 1, 0);
            beforeLast.resize(column + 1, 0);
            seen.resize(column + 1, 0);
        }
        beforeLast[column] = last[column];
        last[column] = v;
        if (seen[column] < 2) ++seen[column];
    }
};

std::uint64_t Residual(std::int64_t v, std::int64_t predicted) {
    return ZigZag(static_cast<std::int64_t>(static_cast<std::uint64_t>(v) -
                                            static_cast<std::uint64_t>(predicted)));
}

int ByteWidth(std::uint64_t z) {
    int n = 1;
    while (n < 8 && (z >> (8 * n)) != 0)
        ++n;
    return n;
}

class ColumnPacker {
  public:
    void Section(const std::vector<std::string>& lines) {
        Writer& shape = streams_[kShape];
        shape.Var(lines.size());
        // the fields, and the numbers with their columns
        numbers_.clear();
        for (const std::string& line : lines) {
            std::string_view rest(line);
            std::size_t column = 0;
            std::size_t fields = 0;
            while (true) {
                const std::size_t comma = rest.find(',');
                const std::string_view f = rest.substr(0, comma);
                std::int64_t digits = 0;
                int decimals = 0;
                if (ParsePlainNumber(f, &digits, &decimals)) {
                    kinds_.push_back(static_cast<char>(kKindNumber + static_cast<std::uint64_t>(decimals)));
                    numbers_.push_back({column, digits});
                } else if (column < above_.size() && aboveSet_[column] && above_[column] == f) {
                    kinds_.push_back(static_cast<char>(kKindRepeat));
                } else {
                    kinds_.push_back(static_cast<char>(kKindText));
                    streams_[kTexts].Var(f.size());
                    streams_[kTexts].Out().append(f);
                }
                if (column >= above_.size()) {
                    above_.resize(column + 1);
                    aboveSet_.resize(column + 1, false);
                }
                // a number leaves no text above the next line's field
                aboveSet_[column] = static_cast<unsigned char>(kinds_.back()) < kKindNumber;
                if (aboveSet_[column]) above_[column] = f;
                ++column;
                ++fields;
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            fieldCounts_.push_back(fields);
        }
        // the prediction that makes the residuals smallest
        int best = kPrevious;
        std::uint64_t bestCost = ~std::uint64_t{0};
        for (int p = 0; p < kPredictors && !numbers_.empty(); ++p) {
            Predictions pred;
            std::uint64_t cost = 0;
            for (const auto& [column, v] : numbers_) {
                const std::uint64_t z = Residual(v, pred.Predict(p, column));
                cost += static_cast<std::uint64_t>(64 - __builtin_clzll(z | 1));
                pred.Add(column, v);
            }
            if (cost < bestCost) {
                bestCost = cost;
                best = p;
            }
        }
        Predictions pred;
        int width = 1;
        residuals_.clear();
        for (const auto& [column, v] : numbers_) {
            residuals_.push_back(Residual(v, pred.Predict(best, column)));
            width = std::max(width, ByteWidth(residuals_.back()));
            pred.Add(column, v);
        }
        shape.Var(static_cast<std::uint64_t>(best * 8 + (width - 1)));
        for (const std::size_t n : fieldCounts_)
            shape.Var(n);
        fieldCounts_.clear();
        for (int k = 0; k < width; ++k) {
            std::string& plane = streams_[kPlane0 + k].Out();
            for (const std::uint64_t z : residuals_)
                plane.push_back(static_cast<char>((z >> (8 * k)) & 0xFF));
        }
        above_.clear();
        aboveSet_.clear();
    }
    // The streams' lengths, then the streams.
    std::string Finish() {
        streams_[kKinds].Out() = std::move(kinds_);
        Writer out;
        for (Writer& s : streams_)
            out.Var(s.Out().size());
        for (Writer& s : streams_)
            out.Out() += s.Out();
        return std::move(out.Out());
    }

    enum Stream { kShape, kKinds, kTexts, kPlane0, kStreams = kPlane0 + 8 };

  private:
    Writer streams_[kStreams];
    std::string kinds_;
    std::vector<std::pair<std::size_t, std::int64_t>> numbers_;
    std::vector<std::uint64_t> residuals_;
    std::vector<std::size_t> fieldCounts_;
    std::vector<std::string_view> above_;
    std::vector<bool> aboveSet_;
};

class ColumnUnpacker {
  public:
    bool Open(std::string_view raw) {
        Reader r(raw);
        std::uint64_t sizes[ColumnPacker::kStreams];
        for (std::uint64_t& n : sizes)
            if (!r.Var(&n)) return false;
        std::size_t at = r.Position();
        for (int i = 0; i < ColumnPacker::kStreams; ++i) {
            if (sizes[i] > raw.size() - at) return false;
            streams_[i] = Reader(raw.substr(at, sizes[i]));
            at += sizes[i];
        }
        return at == raw.size();
    }
    bool Section(std::vector<std::string>* lines) {
        Reader& shape = streams_[ColumnPacker::kShape];
        Reader& kinds = streams_[ColumnPacker::kKinds];
        Reader& texts = streams_[ColumnPacker::kTexts];
        std::uint64_t count, form;
        if (!shape.Var(&count) || !shape.Var(&form) || form >= kPredictors * 8) return false;
        const int predictor = static_cast<int>(form / 8);
        const int width = static_cast<int>(form % 8) + 1;
        if (count > 100000000) return false;
        Predictions pred;
        // the text of each column's field on the previous line, when it was a text
        std::vector<std::string_view> above;
        std::vector<bool> aboveSet;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t fields;
            if (!shape.Var(&fields) || fields == 0 || fields > 1000000) return false;
            std::string line;
            for (std::size_t column = 0; column < fields; ++column) {
                std::uint64_t kind;
                if (!kinds.Var(&kind) || kind >= kKindEnd) return false;
                if (column > 0) line.push_back(',');
                if (column >= above.size()) {
                    above.resize(column + 1);
                    aboveSet.resize(column + 1, false);
                }
                if (kind == kKindText) {
                    std::string_view f;
                    if (!texts.View(&f)) return false;
                    line += f;
                    above[column] = f;
                    aboveSet[column] = true;
                } else if (kind == kKindRepeat) {
                    if (!aboveSet[column]) return false;
                    line += above[column];
                } else {
                    std::uint64_t z = 0;
                    for (int k = 0; k < width; ++k) {
                        std::uint64_t b;
                        if (!streams_[ColumnPacker::kPlane0 + k].Byte(&b)) return false;
                        z |= b << (8 * k);
                    }
                    const std::int64_t v = static_cast<std::int64_t>(
                        static_cast<std::uint64_t>(pred.Predict(predictor, column)) +
                        static_cast<std::uint64_t>(UnZigZag(z)));
                    pred.Add(column, v);
                    PutPlainNumber(line, v, static_cast<int>(kind - kKindNumber));
                    aboveSet[column] = false;
                }
            }
            lines->push_back(std::move(line));
        }
        return true;
    }
    bool AtEnd() const {
        for (const Reader& r : streams_)
            if (!r.AtEnd()) return false;
        return true;
    }

  private:
    Reader streams_[ColumnPacker::kStreams] = {Reader({}), Reader({}), Reader({}), Reader({}),
                                               Reader({}), Reader({}), Reader({}), Reader({}),
                                               Reader({}), Reader({}), Reader({})};
};

// ---- compression ----

// Text the compressor may refer back to from the first byte on: the keywords and
// pieces that every well's lines repeat.
constexpr char kDictionary[] =
    "LOGDATA,LOGEND\nLOGHDR,\nPROD,\nZONEITEM,\nTOP,\nCORE,\nSHOW,\nRECOV,\nFMTESTB,\n"
    "FMTESTA,\nTREAT,\nPDTESTB,\nPDTESTA,\nPERF,\"ACTIVE\",\nCEMENT,\nLINER,\n"
    "CASING,\nSURVEND\nSURVREC,\nSURVEY,\nNELOC,\nCONLOC2,\nCONLOC1,\nOFFLOC2,\n"
    "OFFLOC1,\nTEXLOC2,\nTEXLOC1,\nBOTXY,\nSURFXY,\nBOTLL,\nSURFLL,\nREMARKS,\"\"\n"
    "PRODFM,\"\"\nFMATTD,\"\"\nFIELD,\"\"\nTD,\nDATUM,\"KB\",\nSYMBOL,\"\"\nLEASE,\"\",\"\"\n"
    "OPERATOR,\"\",\"\"\nWELLNAME,\"\",\"\",\"\"\nWELL,\"\"\n\",\"\",\"\",\"\"\n.000,.00,";
constexpr char kFormat = 1;

// One compressor and one decompressor per thread, reset for each value rather than
// made anew (each would allocate and clear its window).
// The fast compressor serves the last run's changes; the images, written once and
// kept, get the compressor's smallest form (level 9).
struct ZStreams {
    z_stream deflater{};
    z_stream tightDeflater{};
    z_stream inflater{};
    bool deflateReady = false;
    bool tightReady = false;
    bool inflateReady = false;
    ZStreams() {
        deflateReady = deflateInit2(&deflater, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        tightReady = deflateInit2(&tightDeflater, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
        inflateReady = inflateInit2(&inflater, -15) == Z_OK;
    }
    ~ZStreams() {
        if (deflateReady) deflateEnd(&deflater);
        if (tightReady) deflateEnd(&tightDeflater);
        if (inflateReady) inflateEnd(&inflater);
    }
};
ZStreams& Streams() {
    thread_local ZStreams streams;
    return streams;
}

std::string Compress(const std::string& raw, bool tight = false) {
    z_stream& z = tight ? Streams().tightDeflater : Streams().deflater;
    if (!(tight ? Streams().tightReady : Streams().deflateReady) || deflateReset(&z) != Z_OK)
        return {};
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kDictionary), sizeof kDictionary - 1);
    Writer w;
    w.Out().push_back(kFormat);
    w.Var(raw.size());
    std::string& out = w.Out();
    const std::size_t head = out.size();
    out.resize(head + deflateBound(&z, raw.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data() + head);
    z.avail_out = static_cast<uInt>(out.size() - head);
    const int rc = deflate(&z, Z_FINISH);
    out.resize(head + z.total_out);
    return rc == Z_STREAM_END ? out : std::string();
}

// The whole text, or (limit below its size) only its first limit bytes.
bool Decompress(std::string_view data, std::string* raw,
                std::uint64_t limit = ~std::uint64_t{0}) {
    if (data.empty() || data[0] != kFormat) return false;
    std::uint64_t size = 0;
    {
        std::size_t p = 1;
        int shift = 0;
        while (true) {
            if (p >= data.size() || shift > 35) return false;
            const auto c = static_cast<unsigned char>(data[p++]);
            size |= static_cast<std::uint64_t>(c & 0x7F) << shift;
            shift += 7;
            if ((c & 0x80) == 0) break;
        }
    }
    if (size > (1ull << 32)) return false;
    std::size_t head = 1;
    {
        std::uint64_t s = size;
        do {
            ++head;
            s >>= 7;
        } while (s != 0);
    }
    z_stream& z = Streams().inflater;
    if (!Streams().inflateReady || inflateReset(&z) != Z_OK) return false;
    inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kDictionary), sizeof kDictionary - 1);
    const bool part = limit < size;
    if (part) size = limit;
    raw->resize(size);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + head));
    z.avail_in = static_cast<uInt>(data.size() - head);
    z.next_out = reinterpret_cast<Bytef*>(raw->data());
    z.avail_out = static_cast<uInt>(size);
    int rc = inflate(&z, part ? Z_SYNC_FLUSH : Z_FINISH);
    const bool ok = (part ? (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR)
                          : (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && size == 0))) &&
                    z.total_out == size;
    return ok;
}

}  // namespace

// ---- encodings ----

SectionDigest DigestLines(const std::vector<std::string>& lines) {
    SectionDigest d;
    for (const std::string& line : lines)
        DigestAdd(&d, line);
    return d;
}

namespace {

// The forms of a well's stored value: 4 packs each section's lines field by field
// (PackLines), 5 column by column (ColumnPacker). Both are read; 5 is written.
constexpr char kWellFormatFields = 4;
constexpr char kWellFormat = 5;

// The keywords of the well data file's sections, kept as their number in this list
// (a keyword not in it is kept as its text, number 0). Never reorder: numbers are stored.
constexpr const char* kKeywords[] = {
    "",        "WELL",    "WELLNAME", "OPERATOR", "LEASE",   "SYMBOL",  "DATUM",   "TD",
    "FIELD",   "FMATTD",  "PRODFM",   "REMARKS",  "SURFLL",  "BOTLL",   "SURFXY",  "BOTXY",
    "TEXLOC1", "TEXLOC2", "OFFLOC1",  "OFFLOC2",  "CONLOC1", "CONLOC2", "NELOC",   "SURVEY",
    "SURVREC", "SURVEND", "PDTESTA",  "PDTESTB",  "TREAT",   "FMTESTA", "FMTESTB", "RECOV",
    "PERF",    "SHOW",    "CORE",     "CASING",   "LINER",   "CEMENT",  "TOP",     "ZONEITEM",
    "PROD",    "LOG",
};
constexpr std::uint64_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];

std::uint64_t KeywordCode(std::string_view keyword) {
    // the keywords by their first letter, so that a keyword is compared with a few
    static const auto byLetter = [] {
        std::vector<std::vector<std::uint64_t>> table(256);
        for (std::uint64_t i = 1; i < kKeywordCount; ++i)
            table[static_cast<unsigned char>(kKeywords[i][0])].push_back(i);
        return table;
    }();
    if (keyword.empty()) return 0;
    for (const std::uint64_t i : byLetter[static_cast<unsigned char>(keyword[0])])
        if (keyword == kKeywords[i]) return i;
    return 0;
}

// An item key of one or two ids ("12", "3/7") kept as numbers; any other as text.
bool ParseId(std::string_view t, std::uint64_t* v) {
    if (t.empty() || t.size() > 9 || (t.size() > 1 && t[0] == '0')) return false;
    *v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return false;
        *v = *v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

void WriteItemKey(Writer& w, const std::string& key) {
    if (key.empty()) {
        w.Var(0);
        return;
    }
    const std::size_t slash = key.find('/');
    std::uint64_t a = 0, b = 0;
    if (slash == std::string::npos && ParseId(key, &a)) {
        w.Var(1);
        w.Var(a);
    } else if (slash != std::string::npos && ParseId(std::string_view(key).substr(0, slash), &a) &&
               ParseId(std::string_view(key).substr(slash + 1), &b)) {
        w.Var(2);
        w.Var(a);
        w.Var(b);
    } else {
        w.Var(3);
        w.Text(key);
    }
}

bool ReadItemKey(Reader& r, std::string* key, SectionKey* numbers) {
    std::uint64_t kind, a, b;
    if (!r.Var(&kind)) return false;
    numbers->idKind = static_cast<std::uint32_t>(kind);
    switch (kind) {
        case 0: key->clear(); return true;
        case 1:
            if (!r.Var(&a) || a > 999999999) return false;
            numbers->a = static_cast<std::uint32_t>(a);
            *key = std::to_string(a);
            return true;
        case 2:
            if (!r.Var(&a) || !r.Var(&b) || a > 999999999 || b > 999999999) return false;
            numbers->a = static_cast<std::uint32_t>(a);
            numbers->b = static_cast<std::uint32_t>(b);
            *key = std::to_string(a) + "/" + std::to_string(b);
            return true;
        case 3: return r.Text(key);
        default: return false;
    }
}

// The well's header, kept as it is (read without decompressing anything): its id,
// the days its sections were taken, and each section's keyword, item key, day and
// digest (a 32-bit hash beside the count and bytes of its lines). An item's name is
// in its lines (the TOP, ZONEITEM, PROD and LOGHDR lines name it).
void WriteHeader(Writer& w, const WellImage& image, const std::vector<SectionDigest>& digests) {
    std::vector<double> days;
    for (const SectionImage& s : image.sections)
        if (std::find(days.begin(), days.end(), s.taken) == days.end()) days.push_back(s.taken);
    w.Text(image.wellId);
    w.Var(days.size());
    for (const double d : days)
        w.Double(d);
    w.Var(image.sections.size());
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        const SectionImage& s = image.sections[i];
        const std::uint64_t code = KeywordCode(s.keyword);
        w.Var(code);
        if (code == 0) w.Text(s.keyword);
        WriteItemKey(w, s.itemKey);
        w.Var(static_cast<std::uint64_t>(std::find(days.begin(), days.end(), s.taken) - days.begin()));
        w.Var(digests[i].lineCount);
        w.Var(digests[i].bytes);
        const auto h = static_cast<std::uint32_t>(digests[i].hash);
        for (int k = 0; k < 4; ++k)
            w.Out().push_back(static_cast<char>((h >> (8 * k)) & 0xFF));
    }
}

bool ReadHeader(Reader& r, WellImage* image) {
    std::uint64_t dayCount, n;
    if (!r.Text(&image->wellId) || !r.Var(&dayCount) || dayCount > 1000000) return false;
    std::vector<double> days(static_cast<std::size_t>(dayCount));
    for (double& d : days)
        if (!r.Double(&d)) return false;
    if (!r.Var(&n)) return false;
    image->sections.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, 100000)));
    for (std::uint64_t i = 0; i < n; ++i) {
        SectionImage s;
        std::uint64_t code, day;
        if (!r.Var(&code) || code >= kKeywordCount) return false;
        if (code == 0) {
            if (!r.Text(&s.keyword)) return false;
        } else {
            s.keyword = kKeywords[code];
        }
        s.key.keyword = static_cast<std::uint32_t>(code);
        if (!ReadItemKey(r, &s.itemKey, &s.key) || !r.Var(&day) || day >= days.size() ||
            !r.Var(&s.lineCount) || !r.Var(&s.bytes) || !r.Fixed32(&s.hash))
            return false;
        s.taken = days[static_cast<std::size_t>(day)];
        image->sections.push_back(std::move(s));
    }
    return true;
}

}  // namespace

std::uint32_t KeywordNumber(std::string_view keyword) {
    return static_cast<std::uint32_t>(KeywordCode(keyword));
}

SectionKey KeyOf(std::string_view keyword, std::string_view itemKey) {
    SectionKey k;
    k.keyword = KeywordNumber(keyword);
    if (itemKey.empty()) return k;
    const std::size_t slash = itemKey.find('/');
    std::uint64_t a = 0, b = 0;
    if (slash == std::string_view::npos && ParseId(itemKey, &a)) {
        k.idKind = 1;
        k.a = static_cast<std::uint32_t>(a);
    } else if (slash != std::string_view::npos && ParseId(itemKey.substr(0, slash), &a) &&
               ParseId(itemKey.substr(slash + 1), &b)) {
        k.idKind = 2;
        k.a = static_cast<std::uint32_t>(a);
        k.b = static_cast<std::uint32_t>(b);
    } else {
        k.idKind = 3;
    }
    return k;
}

std::string EncodeWellImage(const WellImage& image) {
    std::vector<SectionDigest> digests;
    for (const SectionImage& s : image.sections)
        digests.push_back(DigestLines(s.lines));
    Writer header;
    WriteHeader(header, image, digests);
    ColumnPacker body;
    for (const SectionImage& s : image.sections)
        body.Section(s.lines);
    Writer w;
    w.Out().push_back(kWellFormat);
    w.Text(header.Out());
    // a checksum of the header, so that a damaged one is refused, never misread (the
    // lines are checked against the header's digests when they are read)
    std::string& out = w.Out();
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((crc >> (8 * k)) & 0xFF));
    const std::string packed = Compress(body.Finish(), true);
    if (packed.empty()) return {};
    out += packed;
    return std::move(out);
}

bool DecodeWellImage(std::string data, WellImage* image, bool withLines) {
    *image = WellImage{};
    if (data.empty() || (data[0] != kWellFormat && data[0] != kWellFormatFields)) return false;
    Reader r(data, 1, data.size());
    std::string_view header;
    if (!r.View(&header)) return false;
    const std::size_t checked = r.Position();
    if (data.size() - checked < 4) return false;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(checked));
    for (int k = 0; k < 4; ++k)
        if (static_cast<unsigned char>(data[checked + static_cast<std::size_t>(k)]) !=
            ((crc >> (8 * k)) & 0xFF))
            return false;
    Reader hr(header);
    if (!ReadHeader(hr, image) || !hr.AtEnd()) return false;
    image->bodyOffset = checked + 4;
    image->body = std::move(data);
    image->linesRead = false;
    return !withLines || ReadWellLines(image);
}

bool ReadWellLines(WellImage* image) {
    if (image->linesRead) return true;
    std::string raw;
    if (image->bodyOffset > image->body.size() ||
        !Decompress(std::string_view(image->body).substr(image->bodyOffset), &raw))
        return false;
    const bool columns = image->body[0] == kWellFormat;
    Reader r(raw);
    ColumnUnpacker columnReader;
    if (columns && !columnReader.Open(raw)) return false;
    for (SectionImage& s : image->sections) {
        s.lines.clear();
        if (!(columns ? columnReader.Section(&s.lines) : UnpackLines(r, &s.lines))) return false;
        const SectionDigest d = DigestLines(s.lines);
        if (d.lineCount != s.lineCount || d.bytes != s.bytes ||
            (d.hash & 0xFFFFFFFFu) != s.hash)
            return false;
    }
    if (!(columns ? columnReader.AtEnd() : r.AtEnd())) return false;
    image->linesRead = true;
    image->body.clear();
    return true;
}

std::string EncodeWellChange(const WellChange& c, bool withNewRows) {
    Writer w;
    w.Var(static_cast<std::uint32_t>(c.wsn));
    w.Text(c.wellId);
    w.Var(c.removed ? 1 : 0);
    w.Var(c.sections.size());
    for (const SectionChange& s : c.sections) {
        w.Text(s.keyword);
        w.Text(s.item);
        w.Text(s.itemKey);
        w.Var(static_cast<std::uint64_t>(s.kind));
        w.Double(s.takenBefore);
        const bool rows = withNewRows || s.kind != SectionChange::Kind::NoImage;
        w.Var(rows ? s.rows.size() : 0);
        for (const RowChange& row : s.rows) {
            if (!rows) break;
            w.Var(static_cast<std::uint64_t>(row.kind));
            w.Var(static_cast<std::uint64_t>(row.beforeRow));
            w.Var(static_cast<std::uint64_t>(row.afterRow));
            w.Text(row.before);
            w.Text(row.after);
            w.Var(row.fields.size());
            for (const FieldChange& f : row.fields) {
                w.Text(f.name);
                w.Text(f.before);
                w.Text(f.after);
                w.Var(f.quoted ? 1 : 0);
            }
        }
    }
    return Compress(w.Out());
}

bool DecodeWellChange(const std::string& data, WellChange* c) {
    std::string raw;
    if (!Decompress(data, &raw)) return false;
    Reader r(raw);
    *c = WellChange{};
    std::uint64_t wsn, removed, sections;
    if (!r.Var(&wsn) || !r.Text(&c->wellId) || !r.Var(&removed) || !r.Var(&sections))
        return false;
    c->wsn = static_cast<std::int32_t>(static_cast<std::uint32_t>(wsn));
    c->removed = removed != 0;
    for (std::uint64_t i = 0; i < sections; ++i) {
        SectionChange s;
        std::uint64_t kind, rows;
        if (!r.Text(&s.keyword) || !r.Text(&s.item) || !r.Text(&s.itemKey) || !r.Var(&kind) ||
            kind > 2 ||
            !r.Double(&s.takenBefore) || !r.Var(&rows))
            return false;
        s.kind = static_cast<SectionChange::Kind>(kind);
        for (std::uint64_t j = 0; j < rows; ++j) {
            RowChange row;
            std::uint64_t rk, fields;
            if (!r.Var(&rk) || rk > 2 || !r.Int(&row.beforeRow) || !r.Int(&row.afterRow) ||
                !r.Text(&row.before) || !r.Text(&row.after) || !r.Var(&fields))
                return false;
            row.kind = static_cast<RowChange::Kind>(rk);
            for (std::uint64_t k = 0; k < fields; ++k) {
                FieldChange f;
                std::uint64_t quoted;
                if (!r.Text(&f.name) || !r.Text(&f.before) || !r.Text(&f.after) ||
                    !r.Var(&quoted))
                    return false;
                f.quoted = quoted != 0;
                row.fields.push_back(std::move(f));
            }
            s.rows.push_back(std::move(row));
        }
        c->sections.push_back(std::move(s));
    }
    return r.AtEnd();
}

// ---- the store ----

namespace {

// Stores of version 1 (images.data holding the whole value) are read and written as
// they are; new stores are made of version 2.
constexpr int kStoreVersion = 2;
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS images(wsn INTEGER PRIMARY KEY, head BLOB NOT NULL,"
    " data BLOB NOT NULL);"
    // the WSNs alone, so that listing them reads no image
    "CREATE TABLE IF NOT EXISTS image_wells(wsn INTEGER PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS last_changes(wsn INTEGER PRIMARY KEY, data BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS last_run(key TEXT PRIMARY KEY, value) WITHOUT ROWID;";
// The images a run replaced or removed, kept for its undo (data NULL: the well had
// none); made inside a run's transaction, so that a store of any age gets it.
constexpr const char* kUndoTable =
    "CREATE TABLE IF NOT EXISTS undo_images(wsn INTEGER PRIMARY KEY, head BLOB, data BLOB);";

enum Slot {
    kLoad, kSave, kRemove, kSaveChange, kAllWsn, kAllChanges, kOneChange, kAddWsn, kRemoveWsn,
    kLoadHead, kLoadData, kKeepUndo
};

// The length of an encoded well image's header part (format byte, header, checksum);
// 0 when the value is not one.
std::size_t HeadSize(std::string_view value) {
    if (value.empty()) return 0;
    Reader r(value, 1, value.size());
    std::string_view header;
    if (!r.View(&header) || value.size() - r.Position() < 4) return 0;
    return r.Position() + 4;
}

// A symbolic link at path is removed (the link, never what it names).
bool RemoveLink(const std::string& path, std::string* error) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (::unlink(path.c_str()) == 0) return true;
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

ImageStore::~ImageStore() { Close(); }

void ImageStore::Close() {
    if (inRun_) RollbackRun();
    for (sqlite3_stmt*& s : stmts_) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
}

bool ImageStore::Fail(std::string* error, const char* what) {
    if (error) *error = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "no store");
    return false;
}

bool ImageStore::Exec(const char* sql, std::string* error) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    if (error) *error = msg ? msg : "store error";
    sqlite3_free(msg);
    return false;
}

sqlite3_stmt* ImageStore::Prepare(int slot, const char* sql, std::string* error) {
    sqlite3_stmt*& s = stmts_[slot];
    if (s == nullptr && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
                            SQLITE_OK) {
        Fail(error, "prepare");
        s = nullptr;
        return nullptr;
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return s;
}

bool ImageStore::Open(const std::string& path, const std::string& modeFrom, std::string* error) {
    Close();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        if (!RemoveLink(path + suffix, error)) return false;
    struct stat existing{};
    const bool existed = ::lstat(path.c_str(), &existing) == 0;
    if (existed && !S_ISREG(existing.st_mode)) {
        if (error) *error = path + ": not a file";
        return false;
    }
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        Fail(error, path.c_str());
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, 60000);
    // the images are read through memory mapping: one well's pages without a read call each
    Exec("PRAGMA mmap_size = 1073741824", nullptr);
    Exec("PRAGMA cache_size = -16384", nullptr);
    ReadVersion();
    const int version = version_;
    if (version != 0 && version != 1 && version != kStoreVersion) {
        if (error) *error = path + ": not a well image store of this program";
        Close();
        return false;
    }
    // A store of this program is opened as it is: not a byte of it changes until the
    // run's transaction commits.
    if (version == 0 && (!Exec("PRAGMA page_size = 512", error) ||
                         !Exec("PRAGMA auto_vacuum = INCREMENTAL", error) ||
                         !Exec("BEGIN IMMEDIATE", error) || !Exec(kSchema, error) ||
                         !Exec("PRAGMA user_version = 2", error) || !Exec("COMMIT", error))) {
        Close();
        return false;
    }
    if (version == 0) version_ = kStoreVersion;
    if (!existed) {
        // the permission bits of the change file, or those of a new output file
        struct stat from{};
        mode_t mode;
        if (::stat(modeFrom.c_str(), &from) == 0) {
            mode = from.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::chmod(path.c_str(), mode);
    }
    return true;
}

bool ImageStore::OpenRead(const std::string& path, bool* exists, std::string* error) {
    Close();
    struct stat st{};
    *exists = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!*exists) return true;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        Fail(error, path.c_str());
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, 10000);
    ReadVersion();
    return true;
}

bool ImageStore::ReadVersion() {
    version_ = 0;
    sqlite3_stmt* s = nullptr;
    const bool ok = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK &&
                    sqlite3_step(s) == SQLITE_ROW;
    if (ok) version_ = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return ok;
}

bool ImageStore::BeginRun(double runTime, std::string* error) {
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    inRun_ = true;
    if (!Exec("DELETE FROM last_changes", error)) return false;
    // the images an earlier run kept for its undo (a store of any age gets the table
    // inside the run's transaction)
    if (!Exec((std::string(kUndoTable) + "DELETE FROM undo_images;").c_str(), error)) return false;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO last_run(key, value) VALUES('taken', ?1)",
                           -1, &s, nullptr) != SQLITE_OK)
        return Fail(error, "last run");
    sqlite3_bind_double(s, 1, runTime);
    const bool ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    return ok || Fail(error, "last run");
}

bool ImageStore::CommitRun(std::string* error) {
    if (!inRun_) return true;
    // the pages the last run's changes and replaced images left free go back
    if (!Exec("PRAGMA incremental_vacuum", error) || !Exec("COMMIT", error)) {
        RollbackRun();
        return false;
    }
    inRun_ = false;
    return true;
}

void ImageStore::RollbackRun() {
    if (!inRun_) return;
    inRun_ = false;
    Exec("ROLLBACK", nullptr);
}

bool ImageStore::Load(std::int32_t wsn, WellImage* image, bool* found, std::string* error,
                      bool withLines) {
    const bool split = version_ >= 2;
    sqlite3_stmt* s = Prepare(split ? (withLines ? kLoad : kLoadHead) : kLoad,
                              split ? (withLines ? "SELECT head, data FROM images WHERE wsn = ?1"
                                                 : "SELECT head FROM images WHERE wsn = ?1")
                                    : "SELECT data FROM images WHERE wsn = ?1",
                              error);
    if (!s) return false;
    sqlite3_bind_int(s, 1, wsn);
    const int rc = sqlite3_step(s);
    *found = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(error, "read image");
    if (!*found) return true;
    std::string data(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    const bool pending = split && !withLines;
    if (split && withLines)
        data.append(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                    static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
    sqlite3_reset(s);
    // a header alone is decoded as a value whose lines are not there yet
    const std::size_t headSize = data.size();
    if (!DecodeWellImage(std::move(data), image, withLines) ||
        (pending && image->bodyOffset != headSize)) {
        if (error) *error = "well " + std::to_string(wsn) + ": stored image unreadable";
        return false;
    }
    image->bodyPending = pending;
    return true;
}

bool ImageStore::KeepForUndo(std::int32_t wsn, std::string* error) {
    if (!keepUndo_) return true;
    // data NULL: the well had no image before this run
    // a store of version 1 has no head column
    sqlite3_stmt* s = Prepare(
        kKeepUndo,
        version_ >= 2 ? "INSERT OR IGNORE INTO undo_images(wsn, head, data) "
                        "VALUES(?1, (SELECT head FROM images WHERE wsn = ?1),"
                        " (SELECT data FROM images WHERE wsn = ?1))"
                      : "INSERT OR IGNORE INTO undo_images(wsn, data) "
                        "VALUES(?1, (SELECT data FROM images WHERE wsn = ?1))",
        error);
    if (!s) return false;
    sqlite3_bind_int(s, 1, wsn);
    const bool ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    return ok || Fail(error, "keep image for undo");
}

bool ImageStore::UndoLastRun(std::string* error) {
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    inRun_ = true;
    const std::string restore =
        version_ >= 2 ? "INSERT INTO images(wsn, head, data) SELECT wsn, head, data"
                        " FROM undo_images WHERE data IS NOT NULL;"
                      : "INSERT INTO images(wsn, data) SELECT wsn, data FROM undo_images"
                        " WHERE data IS NOT NULL;";
    const std::string undo = std::string(kUndoTable) +
                             "DELETE FROM images WHERE wsn IN (SELECT wsn FROM undo_images);"
                             "DELETE FROM image_wells WHERE wsn IN (SELECT wsn FROM undo_images);" +
                             restore +
                             "INSERT INTO image_wells(wsn) SELECT wsn FROM undo_images"
                             " WHERE data IS NOT NULL;"
                             "DELETE FROM undo_images;"
                             "DELETE FROM last_changes;";
    if (!Exec(undo.c_str(), error)) {
        RollbackRun();
        return false;
    }
    return CommitRun(error);
}

bool ImageStore::ReadLines(std::int32_t wsn, WellImage* image, std::string* error) {
    if (image->linesRead) return true;
    if (image->bodyPending) {
        sqlite3_stmt* s = Prepare(kLoadData, "SELECT data FROM images WHERE wsn = ?1", error);
        if (!s) return false;
        sqlite3_bind_int(s, 1, wsn);
        if (sqlite3_step(s) != SQLITE_ROW) {
            sqlite3_reset(s);
            return Fail(error, "read image");
        }
        image->body.append(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        sqlite3_reset(s);
        image->bodyPending = false;
    }
    if (ReadWellLines(image)) return true;
    if (error) *error = "well " + std::to_string(wsn) + ": stored image unreadable";
    return false;
}

bool ImageStore::Save(std::int32_t wsn, const WellImage& image, std::string* error) {
    if (image.sections.empty()) return Remove(wsn, error);
    if (!KeepForUndo(wsn, error)) return false;
    const bool split = version_ >= 2;
    sqlite3_stmt* s =
        Prepare(kSave,
                split ? "INSERT OR REPLACE INTO images(wsn, head, data) VALUES(?1, ?2, ?3)"
                      : "INSERT OR REPLACE INTO images(wsn, data) VALUES(?1, ?2)",
                error);
    if (!s) return false;
    const std::string data = EncodeWellImage(image);
    const std::size_t headSize = HeadSize(data);
    if (data.empty() || headSize == 0) {
        if (error) *error = "well " + std::to_string(wsn) + ": image not encoded";
        return false;
    }
    sqlite3_bind_int(s, 1, wsn);
    if (split) {
        sqlite3_bind_blob(s, 2, data.data(), static_cast<int>(headSize), SQLITE_STATIC);
        sqlite3_bind_blob(s, 3, data.data() + headSize, static_cast<int>(data.size() - headSize),
                          SQLITE_STATIC);
    } else {
        sqlite3_bind_blob(s, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    }
    const bool ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    if (!ok) return Fail(error, "write image");
    sqlite3_stmt* w = Prepare(kAddWsn, "INSERT OR IGNORE INTO image_wells(wsn) VALUES(?1)", error);
    if (!w) return false;
    sqlite3_bind_int(w, 1, wsn);
    const bool added = sqlite3_step(w) == SQLITE_DONE;
    sqlite3_reset(w);
    return added || Fail(error, "write image");
}

bool ImageStore::Remove(std::int32_t wsn, std::string* error) {
    if (!KeepForUndo(wsn, error)) return false;
    for (const auto& [slot, sql] : {std::pair{kRemove, "DELETE FROM images WHERE wsn = ?1"},
                                    std::pair{kRemoveWsn, "DELETE FROM image_wells WHERE wsn = ?1"}}) {
        sqlite3_stmt* s = Prepare(slot, sql, error);
        if (!s) return false;
        sqlite3_bind_int(s, 1, wsn);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        if (!ok) return Fail(error, "remove image");
    }
    return true;
}

bool ImageStore::SaveChange(const WellChange& change, std::string* error) {
    sqlite3_stmt* s = Prepare(
        kSaveChange, "INSERT OR REPLACE INTO last_changes(wsn, data) VALUES(?1, ?2)", error);
    if (!s) return false;
    // A section with no stored image before holds, as its rows, the very lines its
    // image holds now: they are read back from the image rather than kept twice.
    const std::string data = EncodeWellChange(change, false);
    sqlite3_bind_int(s, 1, change.wsn);
    sqlite3_bind_blob(s, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    const bool ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    return ok || Fail(error, "write change");
}

bool ImageStore::ForEachWsn(const std::function<void(std::int32_t)>& fn, std::string* error) {
    sqlite3_stmt* s = Prepare(kAllWsn, "SELECT wsn FROM image_wells ORDER BY wsn", error);
    if (!s) return false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        fn(sqlite3_column_int(s, 0));
    sqlite3_reset(s);
    return rc == SQLITE_DONE || Fail(error, "read images");
}

bool ImageStore::FillNewSections(WellChange* c, std::string* error) {
    bool any = false;
    for (const SectionChange& sc : c->sections)
        any = any || (sc.kind == SectionChange::Kind::NoImage && sc.rows.empty());
    if (!any) return true;
    WellImage image;
    bool found = false;
    if (!Load(c->wsn, &image, &found, error)) return false;
    for (SectionChange& sc : c->sections) {
        if (sc.kind != SectionChange::Kind::NoImage || !sc.rows.empty()) continue;
        for (const SectionImage& si : image.sections) {
            if (si.keyword != sc.keyword || si.itemKey != sc.itemKey) continue;
            for (std::size_t i = 0; i < si.lines.size(); ++i) {
                RowChange row;
                row.kind = RowChange::Kind::Added;
                row.afterRow = static_cast<int>(i) + 1;
                row.after = si.lines[i];
                sc.rows.push_back(std::move(row));
            }
        }
    }
    return true;
}

bool ImageStore::ForEachChange(const std::function<bool(const WellChange&)>& fn,
                               std::string* error) {
    sqlite3_stmt* s =
        Prepare(kAllChanges, "SELECT wsn, data FROM last_changes ORDER BY wsn", error);
    if (!s) return false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string data(static_cast<const char*>(sqlite3_column_blob(s, 1)),
                               static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
        WellChange c;
        if (!DecodeWellChange(data, &c)) {
            sqlite3_reset(s);
            if (error) *error = "a stored change is unreadable";
            return false;
        }
        if (!FillNewSections(&c, error)) {
            sqlite3_reset(s);
            return false;
        }
        if (!fn(c)) {
            sqlite3_reset(s);
            return true;
        }
    }
    sqlite3_reset(s);
    return rc == SQLITE_DONE || Fail(error, "read changes");
}

bool ImageStore::FindChange(std::int32_t wsn, WellChange* out, bool* found, std::string* error) {
    sqlite3_stmt* s = Prepare(kOneChange, "SELECT data FROM last_changes WHERE wsn = ?1", error);
    if (!s) return false;
    sqlite3_bind_int(s, 1, wsn);
    const int rc = sqlite3_step(s);
    *found = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(error, "read change");
    if (!*found) return true;
    const std::string data(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    sqlite3_reset(s);
    if (!DecodeWellChange(data, out)) {
        if (error) *error = "a stored change is unreadable";
        return false;
    }
    return FillNewSections(out, error);
}

// ---- the readers of the shared model ----

bool ReadLastChanges(const std::string& imagesFile,
                     const std::function<bool(const WellChange&)>& fn, std::string* error) {
    ImageStore store;
    bool exists = false;
    if (!store.OpenRead(imagesFile, &exists, error)) return false;
    if (!exists) return true;
    return store.ForEachChange(fn, error);
}

bool ReadLastWellChange(const std::string& imagesFile, std::int32_t wsn, WellChange* out,
                        bool* found, std::string* error) {
    *found = false;
    ImageStore store;
    bool exists = false;
    if (!store.OpenRead(imagesFile, &exists, error)) return false;
    if (!exists) return true;
    return store.FindChange(wsn, out, found, error);
}

}  // namespace changes
