// Utility library: text-file handles, bit tests, azimuth text, line-break
// encoding. The formats are described in svcutil.h.
#include "svcutil.h"

#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace svc {
namespace {

constexpr std::size_t kIoBufferSize = 64 * 1024;

struct TextFile {
    int fd = -1;                              // reading
    std::unique_ptr<files::OutputFile> out;   // writing: a new file published at the close
    bool forWriting = false;
    bool failed = false;  // a read failed; the handle stays failed
    bool atEnd = false;   // reading: the file has no more bytes
    std::string buffer;   // reading: bytes read ahead
    std::size_t readPos = 0;
};

// Open files by handle. Handles count up from 1 and wrap round past the largest
// 32-bit value, skipping 0 and any handle still open.
std::map<std::int32_t, std::unique_ptr<TextFile>>& Files() {
    static std::map<std::int32_t, std::unique_ptr<TextFile>> files;
    return files;
}
std::int32_t g_lastHandle = 0;

std::int32_t NextHandle() {
    auto& files = Files();
    for (;;) {
        g_lastHandle =
            g_lastHandle == std::numeric_limits<std::int32_t>::max() ? 1 : g_lastHandle + 1;
        if (files.find(g_lastHandle) == files.end()) return g_lastHandle;
    }
}

TextFile* Find(std::int32_t handle) {
    auto& files = Files();
    auto it = files.find(handle);
    return it == files.end() ? nullptr : it->second.get();
}

// The next byte of a file opened for reading: 0..255, -1 at the end, -2 on error.
int NextByte(TextFile& f) {
    if (f.readPos >= f.buffer.size()) {
        if (f.atEnd) return -1;
        if (f.failed) return -2;
        f.buffer.resize(kIoBufferSize);
        ssize_t n;
        do {
            n = ::read(f.fd, f.buffer.data(), f.buffer.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            f.buffer.clear();
            f.readPos = 0;
            f.failed = true;
            return -2;
        }
        f.buffer.resize(static_cast<std::size_t>(n));
        f.readPos = 0;
        if (n == 0) {
            f.atEnd = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(f.buffer[f.readPos++]);
}

}  // namespace

std::int32_t COPENASCIIFILE(const char* path, std::int32_t mode) {
    if (path == nullptr || *path == '\0' || (mode != 0 && mode != 1)) {
        errno = EINVAL;
        return 0;
    }
    auto file = std::make_unique<TextFile>();
    if (mode == 1) {
        files::OutputOptions options;
        options.bufferSize = kIoBufferSize;
        file->out = std::make_unique<files::OutputFile>();
        if (!file->out->Open(path, options)) {
            errno = file->out->ErrorNumber();
            return 0;
        }
        file->forWriting = true;
    } else {
        int fd;
        do {
            fd = ::open(path, O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return 0;
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return 0;
        }
        file->fd = fd;
    }
    std::int32_t handle = NextHandle();
    Files().emplace(handle, std::move(file));
    return handle;
}

std::int32_t CREADASCIIFILE(std::int32_t handle, std::int32_t maxChars, char* buffer) {
    TextFile* f = Find(handle);
    if (f == nullptr || f->forWriting || buffer == nullptr || maxChars < 0) return -1;
    std::int32_t stored = 0;  // characters in buffer
    std::int64_t length = 0;  // characters of the line, including those skipped
    bool pendingCr = false;   // a CR that ends the line if an LF follows
    auto store = [&](char c) {
        if (stored < maxChars) buffer[stored++] = c;
        ++length;
    };
    for (;;) {
        int c = NextByte(*f);
        if (c == -2) {
            buffer[stored] = '\0';
            return -1;
        }
        if (c == -1) {
            // End of file: a line without line end is still a line; a lone CR just
            // before the end is taken as the start of a cut-off CR LF.
            buffer[stored] = '\0';
            if (length == 0 && !pendingCr) return 0;
            break;
        }
        if (c == '\n') break;
        if (pendingCr) {
            store('\r');
            pendingCr = false;
        }
        if (c == '\r') {
            pendingCr = true;
        } else {
            store(static_cast<char>(c));
        }
    }
    buffer[stored] = '\0';
    return stored + 1;
}

std::int32_t CWRITEASCIIFILE(std::int32_t handle, const char* text) {
    TextFile* f = Find(handle);
    if (f == nullptr || !f->forWriting || text == nullptr) return -1;
    std::string& line = f->buffer;  // reused for every line of the handle
    line.assign(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    line.append("\r\n");
    if (!f->out->Write(line)) {
        errno = f->out->ErrorNumber();
        return -1;
    }
    return 0;
}

std::int32_t CCLOSEASCIIFILE(std::int32_t handle) {
    auto& files = Files();
    auto it = files.find(handle);
    if (it == files.end()) return -1;
    std::unique_ptr<TextFile> f = std::move(it->second);
    files.erase(it);
    if (f->forWriting) {
        if (f->out->Commit()) return 0;
        errno = f->out->ErrorNumber();
        return -1;
    }
    return ::close(f->fd) == 0 ? 0 : -1;
}

std::int32_t CSYNCASCIIFILE(std::int32_t handle, char* tempPath, std::int32_t size) {
    TextFile* f = Find(handle);
    if (f == nullptr || !f->forWriting || tempPath == nullptr || size <= 0) return -1;
    if (!f->out->Sync()) {
        errno = f->out->ErrorNumber();
        return -1;
    }
    const std::string name = f->out->TempPath().string();
    if (name.size() >= static_cast<std::size_t>(size)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(tempPath, name.c_str(), name.size() + 1);
    return 0;
}

std::int32_t CDISCARDASCIIFILE(std::int32_t handle) {
    auto& files = Files();
    auto it = files.find(handle);
    if (it == files.end() || !it->second->forWriting) return -1;
    it->second->out->Discard();
    files.erase(it);
    return 0;
}

std::int32_t CTESTBIT(std::int32_t value, std::int32_t bit) {
    if (bit < 1 || bit > 32) return 0;
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(value) >> (bit - 1)) & 1u);
}

std::int32_t CNUMTOAZM(double azimuth, char* text) {
    if (text == nullptr) return -1;
    if (!std::isfinite(azimuth) || std::fabs(azimuth) >= 1e29) {
        text[0] = '\0';
        return 0;
    }
    double a = std::fmod(azimuth, 360.0);
    if (a < 0) a += 360.0;
    // Hundredths of a degree, 0 <= c < 36000.
    long long c = std::llround(a * 100.0) % 36000;
    char ns, ew;
    long long v;
    if (c <= 9000) {
        ns = 'N', ew = 'E', v = c;
    } else if (c < 18000) {
        ns = 'S', ew = 'E', v = 18000 - c;
    } else if (c < 27000) {
        ns = 'S', ew = 'W', v = c - 18000;
    } else {
        ns = 'N', ew = 'W', v = 36000 - c;
    }
    // "%c%lld.%02lld%c" written by hand: the export writes one per survey station.
    // The degrees are 0 to 90.
    char* p = text;
    *p++ = ns;
    const long long degrees = v / 100, hundredths = v % 100;
    if (degrees >= 10) *p++ = static_cast<char>('0' + degrees / 10);
    *p++ = static_cast<char>('0' + degrees % 10);
    *p++ = '.';
    *p++ = static_cast<char>('0' + hundredths / 10);
    *p++ = static_cast<char>('0' + hundredths % 10);
    *p++ = ew;
    *p = '\0';
    return static_cast<std::int32_t>(p - text);
}

std::int32_t CAZMTONUM(const char* text, double* azimuth) {
    if (text == nullptr || azimuth == nullptr) return 0;
    char ns = text[0];
    if (ns != 'N' && ns != 'S') return 0;
    const char* p = text + 1;
    // Digits, optionally "." and one or two digits, then E or W and the end.
    long long whole = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 3) {
        whole = whole * 10 + (*p++ - '0');
        ++digits;
    }
    if (digits == 0) return 0;
    long long hundredths = 0;
    if (*p == '.') {
        ++p;
        int fd = 0;
        while (*p >= '0' && *p <= '9' && fd < 2) {
            hundredths = hundredths * 10 + (*p++ - '0');
            ++fd;
        }
        if (fd == 0) return 0;
        if (fd == 1) hundredths *= 10;
    }
    char ew = *p++;
    if ((ew != 'E' && ew != 'W') || *p != '\0') return 0;
    long long v = whole * 100 + hundredths;
    if (v > 9000) return 0;
    long long c;
    if (ns == 'N' && ew == 'E') {
        c = v;
    } else if (ns == 'S' && ew == 'E') {
        c = 18000 - v;
    } else if (ns == 'S' && ew == 'W') {
        c = 18000 + v;
    } else {
        c = (36000 - v) % 36000;
    }
    *azimuth = static_cast<double>(c) / 100.0;
    return 1;
}

std::int32_t CSTRCRLFENCODE(char* buffer) {
    if (buffer == nullptr) return -1;
    constexpr std::size_t kMaxLen = EncodeBufferSize - 1;
    // The input is the text up to its NUL, at most 5000 characters (a buffer
    // without NUL is taken as its first 5000 characters).
    const void* nul = std::memchr(buffer, '\0', EncodeBufferSize);
    std::size_t inLen =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : kMaxLen;
    char out[EncodeBufferSize];
    std::size_t o = 0;
    for (std::size_t i = 0; i < inLen; ++i) {
        char c = buffer[i];
        char esc = 0;
        std::size_t consumed = 1;
        if (c == '\r' && i + 1 < inLen && buffer[i + 1] == '\n') {
            esc = 'n';
            consumed = 2;
        } else if (c == '\n') {
            esc = 'l';
        } else if (c == '\r') {
            esc = 'r';
        } else if (c == '\\') {
            esc = '\\';
        }
        std::size_t need = esc ? 2 : 1;
        if (o + need > kMaxLen) break;  // cut before an escape that does not fit
        if (esc) {
            out[o++] = '\\';
            out[o++] = esc;
        } else {
            out[o++] = c;
        }
        i += consumed - 1;
    }
    std::memcpy(buffer, out, o);
    buffer[o] = '\0';
    return static_cast<std::int32_t>(o);
}

std::int32_t CSTRCRLFDECODE(char* buffer) {
    if (buffer == nullptr) return -1;
    std::size_t r = 0, w = 0;
    while (buffer[r] != '\0') {
        char c = buffer[r];
        if (c == '\\' && buffer[r + 1] != '\0') {
            char e = buffer[r + 1];
            if (e == 'n') {
                buffer[w++] = '\r';
                buffer[w++] = '\n';
                r += 2;
                continue;
            }
            if (e == 'l' || e == 'r' || e == '\\') {
                buffer[w++] = e == 'l' ? '\n' : e == 'r' ? '\r' : '\\';
                r += 2;
                continue;
            }
        }
        buffer[w++] = c;
        ++r;
    }
    buffer[w] = '\0';
    return static_cast<std::int32_t>(w);
}

void CISWAP(std::int32_t* a, std::int32_t* b) {
    if (a == nullptr || b == nullptr) return;
    std::int32_t t = *a;
    *a = *b;
    *b = t;
}

}  // namespace svc
