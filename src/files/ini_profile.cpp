#include "ini_profile.h"

#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <vector>

namespace ini {
namespace {

// The characters the profile functions trim off both ends of a line, a name, a value
// and a section name: blank, tab, vertical tab, form feed and Ctrl-Z (an old end-of-file
// mark). Bytes beyond ASCII are never trimmed, so a multi-byte character stays whole.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

enum class Kind { Blank, Comment, Section, Key, Other };

// One line of the file: [begin, end) is its text, [end, next) its line end.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed (quotes still on)
};

// Where the line that starts at pos ends: [end, next) is its line end. A lone CR, a
// lone LF, CR LF and CR CR LF (a file converted twice) each end a line.
void FindLineEnd(std::string_view content, std::size_t pos, std::size_t& end, std::size_t& next) {
    const std::size_t size = content.size();
    std::size_t brk = content.find_first_of("\r\n", pos);
    if (brk == std::string_view::npos) {
        end = next = size;
        return;
    }
    end = brk;
    if (content[brk] == '\n') {
        next = brk + 1;
    } else if (brk + 1 < size && content[brk + 1] == '\n') {
        next = brk + 2;
    } else if (brk + 2 < size && content[brk + 1] == '\r' && content[brk + 2] == '\n') {
        next = brk + 3;
    } else {
        next = brk + 1;
    }
}

std::vector<Line> SplitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        Line line;
        line.begin = pos;
        FindLineEnd(content, pos, line.end, line.next);
        std::string_view text = Trim(content.substr(line.begin, line.end - line.begin));
        if (text.empty()) {
            line.kind = Kind::Blank;
        } else if (text.front() == ';') {
            line.kind = Kind::Comment;
        } else if (text.front() == '[') {
            line.kind = Kind::Section;
            std::string_view inner = text.substr(1);
            std::size_t close = inner.find(']');
            if (close != std::string_view::npos) inner = inner.substr(0, close);
            line.name = Trim(inner);
        } else if (std::size_t eq = text.find('='); eq != std::string_view::npos) {
            line.kind = Kind::Key;
            line.name = Trim(text.substr(0, eq));
            line.value = Trim(text.substr(eq + 1));
        } else {
            line.kind = Kind::Other;
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// Index of the first header of the section, or -1.
long FindSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Kind::Section && SameName(lines[i].name, section))
            return static_cast<long>(i);
    return -1;
}

// One past the last line of the section that starts at header.
std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Section)
        ++i;
    return i;
}

// One matching pair of outer double or single quotes comes off.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\''))
        return v.substr(1, v.size() - 2);
    return v;
}

// A value is one line: anything from a line break on would corrupt the file, and a
// NUL would end the line's text when it is read back.
std::string_view OneLine(std::string_view v) {
    std::size_t cut = v.find_first_of(std::string_view("\r\n\0", 3));
    return cut == std::string_view::npos ? v : v.substr(0, cut);
}

// ---- encodings ----
// A file that starts with a UTF-16 byte order mark (little-endian FF FE or big-endian
// FE FF) is read as UTF-16 of that byte order and edited as UTF-8 text; a write encodes
// it back in the same byte order, mark included. Code units that are not part of a
// valid pair (lone surrogates) travel as three-byte sequences, and bytes of a written
// value that are not UTF-8 as the characters U+0080..U+00FF, so that nothing of the
// file is lost on the way.

enum class Encoding { Bytes, Utf16Le, Utf16Be };

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

Encoding EncodingOf(std::string_view content) {
    const std::string_view mark = content.substr(0, 2);
    if (mark == kUtf16LeMark) return Encoding::Utf16Le;
    if (mark == kUtf16BeMark) return Encoding::Utf16Be;
    return Encoding::Bytes;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The text after the two-byte mark; an odd last byte is dropped.
std::string DecodeUtf16(std::string_view content, bool bigEndian) {
    std::string out;
    out.reserve(content.size());
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(content[i]));
    };
    const auto unit = [&](std::size_t i) {
        return bigEndian ? (byte(i) << 8) | byte(i + 1) : byte(i) | (byte(i + 1) << 8);
    };
    for (std::size_t i = 2; i + 1 < content.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < content.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string EncodeUtf16(std::string_view text, bool bigEndian) {
    std::string out(bigEndian ? kUtf16BeMark : kUtf16LeMark);
    out.reserve(2 + text.size() * 2);
    const auto unit = [&](std::uint32_t u) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        const auto cont = [&](std::size_t k) {
            return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        const auto bits = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F);
        };
        std::uint32_t cp = b0;
        std::size_t len = 1;
        if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
            cp = ((b0 & 0x1Fu) << 6) | bits(1);
            len = 2;
        } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
            cp = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
            len = cp >= 0x800 ? 3 : 1;
        } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
            cp = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
            len = (cp >= 0x10000 && cp < 0x110000) ? 4 : 1;
        }
        if (len == 1) cp = b0;  // ASCII, or a byte that is no UTF-8: its Latin-1 character
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
        i += len;
    }
    return out;
}

// A NUL ends a line's text: what follows it up to the line end is not read, and a
// write of the file leaves it out (the line end itself stays).
std::string CutLinesAtNul(std::string text) {
    if (text.find('\0') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    const std::string_view all(text);
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = 0;
        std::size_t next = 0;
        FindLineEnd(all, pos, end, next);
        const std::string_view line = all.substr(pos, end - pos);
        out.append(line.substr(0, line.find('\0')));
        out.append(all.substr(end, next - end));
        pos = next;
    }
    return out;
}

// A file's text as the profile rules see it: decoded, without the NUL bytes and
// Ctrl-Z characters at its end (padding left by a crash, an old end-of-file mark),
// and with each line's text ended at its first NUL.
struct ProfileText {
    Encoding encoding = Encoding::Bytes;
    std::string text;     // the lines
    std::string padding;  // the bytes cut off the end, put back by a write
};

ProfileText Decode(std::string_view content) {
    ProfileText t;
    t.encoding = EncodingOf(content);
    t.text = t.encoding == Encoding::Bytes
                 ? std::string(content)
                 : DecodeUtf16(content, t.encoding == Encoding::Utf16Be);
    std::size_t end = t.text.size();
    while (end > 0 && (t.text[end - 1] == '\0' || t.text[end - 1] == '\x1A'))
        --end;
    t.padding = t.text.substr(end);
    t.text.resize(end);
    t.text = CutLinesAtNul(std::move(t.text));
    return t;
}

std::string Encode(const ProfileText& t, std::string_view text) {
    std::string all(text);
    all += t.padding;
    return t.encoding == Encoding::Bytes ? all
                                         : EncodeUtf16(all, t.encoding == Encoding::Utf16Be);
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& out, bool& exists) {
    std::error_code ec;
    exists = std::filesystem::is_regular_file(file, ec);
    out.clear();
    if (!exists) return true;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Replaces the file's content through the output writer: a new file beside it takes
// its place (keeping its permissions) only when it was written whole, so a failed
// write leaves the old file as it was. A file that is a symbolic link is written at
// the link's target. A read-only file is refused.
bool ReplaceFile(const std::filesystem::path& requested, const std::string& content) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::weakly_canonical(requested, ec);
    if (ec) target = requested;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return false;
    files::OutputOptions options;
    options.followLink = true;
    return files::WriteWholeFile(requested, content, options);
}

std::optional<std::string> GetInText(std::string_view content, std::string_view section,
                                     std::string_view key) {
    const std::vector<Line> lines = SplitLines(content);
    long header = FindSection(lines, section);
    if (header < 0) return std::nullopt;
    const std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
        if (lines[i].kind != Kind::Key || !SameName(lines[i].name, key)) continue;
        std::string_view v = Unquote(lines[i].value);
        if (v.size() > kMaxValueChars) v = v.substr(0, kMaxValueChars);
        return std::string(v);
    }
    return std::nullopt;
}

std::string SetInText(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
    value = OneLine(value);
    const std::vector<Line> lines = SplitLines(content);
    const std::string newLineEnd = "\r\n";
    long header = FindSection(lines, section);
    std::string out;
    out.reserve(content.size() + key.size() + value.size() + section.size() + 8);

    if (header < 0) {
        out.append(content);
        if (!lines.empty() && lines.back().next == lines.back().end) out.append(newLineEnd);
        out.append("[").append(section).append("]").append(newLineEnd);
        out.append(key).append("=").append(value).append(newLineEnd);
        return out;
    }

    const std::size_t first = static_cast<std::size_t>(header);
    const std::size_t end = SectionEnd(lines, first);
    for (std::size_t i = first + 1; i < end; ++i) {
        const Line& line = lines[i];
        if (line.kind != Kind::Key || !SameName(line.name, key)) continue;
        out.append(content.substr(0, line.begin));
        out.append(line.name).append("=").append(value);
        out.append(content.substr(line.end));
        return out;
    }

    // Not present: after the last key line of the section, or right after its header.
    std::size_t after = first;
    for (std::size_t i = first + 1; i < end; ++i)
        if (lines[i].kind == Kind::Key) after = i;
    const Line& anchor = lines[after];
    out.append(content.substr(0, anchor.next));
    if (anchor.next == anchor.end) out.append(newLineEnd);  // the file's last line had no end
    out.append(key).append("=").append(value).append(newLineEnd);
    out.append(content.substr(anchor.next));
    return out;
}

// The section whose header line the UTF-8 byte order mark at the start of the decoded
// text turns into a line of no kind the rules know.
std::optional<std::string> HiddenSection(std::string_view text) {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (text.substr(0, kUtf8Mark.size()) != kUtf8Mark) return std::nullopt;
    const std::vector<Line> lines = SplitLines(text.substr(kUtf8Mark.size()));
    if (lines.empty() || lines.front().kind != Kind::Section) return std::nullopt;
    return std::string(lines.front().name);
}

}  // namespace

std::optional<std::string> ProfileGet(std::string_view content, std::string_view section,
                                      std::string_view key) {
    return GetInText(Decode(content).text, section, key);
}

std::string ProfileSet(std::string_view content, std::string_view section, std::string_view key,
                       std::string_view value) {
    const ProfileText t = Decode(content);
    return Encode(t, SetInText(t.text, section, key, value));
}

std::optional<std::string> SectionHiddenByUtf8Mark(std::string_view content) {
    return HiddenSection(Decode(content).text);
}

std::optional<std::int32_t> ParseProfileInt(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * base + d;
        // Hexadecimal may fill all 32 bits (0xFFFFFFFF is -1); decimal must fit the signed range.
        if (v > (base == 16 ? 0xFFFFFFFFLL : 2147483648LL)) return std::nullopt;
    }
    if (base == 16 && v > INT32_MAX) v -= 0x100000000LL;
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

ProfileReader::ProfileReader(const std::filesystem::path& file) {
    bool exists = false;
    std::string raw;
    if (ReadWholeFile(file, raw, exists)) exists_ = exists;
    content_ = Decode(raw).text;
}

std::optional<std::string> ProfileReader::ReadString(std::string_view section,
                                                     std::string_view key) const {
    return GetInText(content_, section, key);
}

std::string ProfileReader::ReadString(std::string_view section, std::string_view key,
                                      std::string_view fallback) const {
    auto v = ReadString(section, key);
    return (v && !v->empty()) ? *v : std::string(fallback);
}

std::int32_t ProfileReader::ReadInteger(std::string_view section, std::string_view key,
                                        std::int32_t fallback) const {
    auto v = ReadString(section, key);
    if (!v) return fallback;
    auto n = ParseProfileInt(*v);
    return n ? *n : fallback;
}

std::optional<std::string> ProfileReader::SectionHiddenByUtf8Mark() const {
    return HiddenSection(content_);
}

bool ProfileReader::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::optional<std::string> ReadProfileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key) {
    std::string content;
    bool exists = false;
    if (!ReadWholeFile(file, content, exists) || !exists) return std::nullopt;
    return ProfileGet(content, section, key);
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
    const std::pair<std::string_view, std::string_view> one[] = {{key, value}};
    return WriteProfileStrings(file, section, one);
}

bool WriteProfileStrings(const std::filesystem::path& file, std::string_view section,
                         std::span<const std::pair<std::string_view, std::string_view>> values) {
    std::string content;
    bool exists = false;
    if (!ReadWholeFile(file, content, exists)) return false;
    for (const auto& [key, value] : values)
        content = ProfileSet(content, section, key, value);
    return ReplaceFile(file, content);
}

}  // namespace ini
