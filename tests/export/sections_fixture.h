// A small harness for the section line tests: an export state over an in-memory
// output (which can be made to fail from its N-th write on), record buffers the
// tests fill by hand, and the written text split into lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "export_internal.h"
#include "kovradb_types.h"
#include "plain_runlog.h"
#include "scan_context.h"

namespace sections_test {

// Collects the bytes written. With FailAtWrite = N (from 1), the N-th write and
// every later one fail and store nothing.
class MemoryOutput : public scan::wdf::OutputStream {
  public:
    bool Write(const char* data, std::size_t size) override {
        ++writes;
        if (failAtWrite > 0 && writes >= failAtWrite) return false;
        text.append(data, size);
        return true;
    }
    bool Close() override { return true; }

    std::string text;
    std::int64_t writes = 0;
    std::int64_t failAtWrite = 0;
};

// An export state whose lines go to memory.
struct Harness {
    Harness() {
        ctx.Log = &log;
        st = std::make_unique<scan::wdf::ExportState>(ctx, &out);
    }

    // The lines written so far, each without its CR LF. A line that does not end
    // with CR LF (there should be none) is returned with a "<no CRLF>" mark.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < out.text.size()) {
            const std::size_t end = out.text.find("\r\n", pos);
            if (end == std::string::npos) {
                lines.push_back(out.text.substr(pos) + "<no CRLF>");
                break;
            }
            lines.push_back(out.text.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }
    // The single line written; fails the test when there is not exactly one.
    std::string Line() const {
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(lines.size(), 1u) << out.text;
        return lines.empty() ? std::string() : lines.front();
    }
    void Clear() { out.text.clear(); }

    scan::PlainRunLog log;
    scan::ScanContext ctx;
    MemoryOutput out;
    std::unique_ptr<scan::wdf::ExportState> st;
};

// Field setters for hand-filled record buffers.
inline void SetF(void* rec, int offset, double v) {
    kovra::PutFloat64(rec, offset, v);
}
inline void SetI(void* rec, int offset, std::int32_t v) {
    kovra::PutInt32(rec, offset, v);
}
inline void SetT(void* rec, int offset, int width, const std::string& text) {
    kovra::PutText(rec, offset, width, text);
}
// Fills a whole field with non-NUL bytes (no terminator within the field), to show
// that a text is read no further than its width.
inline void FillT(void* rec, int offset, int width, char c) {
    std::memset(static_cast<char*>(rec) + offset, c, static_cast<std::size_t>(width));
}

}  // namespace sections_test
