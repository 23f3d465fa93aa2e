// The project list reader: list file lines through the utility library's line
// reader (COPENASCIIFILE, CREADASCIIFILE with the list reader's 1024 characters)
// and each entry into the window's text and back (byte_names.h).
// Checks: a line holds no line break or NUL and at most 1024 bytes; the lines are,
// in order, the file's lines (cut to 1024 bytes); every entry goes back to its
// exact bytes; the read ends.
#include <QString>
#include <vector>

#include "byte_names.h"
#include "fuzz_util.h"
#include "svcutil.h"

namespace {

// The file's lines as the list reader's description gives them: CR LF and LF end
// a line, so does a lone CR at the very end; a last line without line end counts.
std::vector<std::string> ExpectedLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::string line(bytes.substr(start, end == bytes.npos ? bytes.npos : end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.substr(0, 1024));
        if (end == bytes.npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path file = fuzzutil::WorkDir() / "projects.lst";
    fuzzutil::WriteFile(file, bytes);

    // Exact line comparison only for files where every CR is part of a CR LF or the
    // file's last byte and no NUL appears: for those the reader's description is exact.
    bool plainLineEnds = bytes.find('\0') == bytes.npos;
    for (std::size_t i = 0; plainLineEnds && i < bytes.size(); ++i)
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') plainLineEnds = false;
    const std::vector<std::string> expected = ExpectedLines(bytes);

    const std::int32_t handle = svc::COPENASCIIFILE(file.string().c_str(), 0);
    FUZZ_CHECK(handle != 0, "open");
    char buffer[1025];
    std::vector<std::string> got;
    for (;;) {
        const std::int32_t n = svc::CREADASCIIFILE(handle, 1024, buffer);
        if (n <= 0) break;
        FUZZ_CHECK(got.size() <= size, "the read does not end");
        const std::string line(buffer);
        FUZZ_CHECK(line.size() <= 1024, std::to_string(line.size()));
        FUZZ_CHECK(line.find('\n') == line.npos, "line break in a line");
        const QString entry = app::TextFromBytes(line);
        FUZZ_CHECK(app::BytesFromText(entry) == line, "entry bytes changed");
        (void)entry.toCaseFolded();
        got.push_back(line);
    }
    svc::CCLOSEASCIIFILE(handle);
    if (plainLineEnds) FUZZ_CHECK(got == expected, std::to_string(got.size()) + " lines, expected " +
                                                       std::to_string(expected.size()));
    // the whole file as one text, too (a window field may hold any bytes)
    FUZZ_CHECK(app::BytesFromText(app::TextFromBytes(bytes)) == bytes, "file bytes changed");
    return 0;
}
