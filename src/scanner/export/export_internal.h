// The well data file export's shared state: the output and its line writer, the
// record buffers reused for every well, the text buffers, the projection choice and
// the current change record, and the section writers of the dispatch table.
//
// Line syntax: a data line is an upper-case keyword followed by its fields, each
// after a single comma with no blanks around it; every line ends with CR LF.
// LineWriter builds the current line in memory; its field methods add the comma
// and the field in one of the field forms (field_forms.h), and End() writes the
// whole line. Once a write fails the writer is failed: every later line is dropped
// and the export ends after the record being written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "change_sort.h"
#include "export_tap.h"
#include "field_forms.h"
#include "kovradb_types.h"
#include "scan_context.h"

namespace scan::wdf {

// ---- output ----

// Where the bytes of the well data file go. Every write can fail.
class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // Writes size bytes; false when they could not be written.
    virtual bool Write(const char* data, std::size_t size) = 0;
    // Writes what is still buffered, closes and publishes the file; false when that
    // fails. Called at most once; an output destroyed without a successful Close
    // publishes nothing.
    virtual bool Close() = 0;
    // Why the last write or the close failed (e.g. the system's error text); may be empty.
    virtual std::string Error() const { return {}; }
};

// Creates the output for path (it replaces any file of that name when closed); null
// with a reason in *error when it cannot be created.
using OutputOpener =
    std::function<std::unique_ptr<OutputStream>(const std::string& path, std::string* error)>;

// A buffered file through the output writer (output_file.h): a new file beside path,
// renamed over it by Close when every write succeeded; a link at path is replaced,
// never followed.
std::unique_ptr<OutputStream> OpenFileOutput(const std::string& path, std::string* error);

// Text buffers that the library routines write into.
struct TextBuffers {
    char DateText[kovra::DateTextSize];        // PutDateField
    char AzimuthText[kovra::AzimuthTextSize];  // CNUMTOAZM
    char Encode[kovra::EncodeBufferSize];      // EncodeText / CSTRCRLFENCODE
};

// The bytes of the line being built. Fields are formatted straight into it: Room(n)
// makes room for n more bytes and answers where they go, Advance takes the end of
// what was written there. It only grows (to the longest line of the file).
class LineBuffer {
  public:
    LineBuffer() { Grow(8192); }
    char* Room(std::size_t n) {
        if (n > capacity_ - size_) Grow(size_ + n);
        return data_.get() + size_;
    }
    void Advance(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void Append(std::string_view text) {
        std::memcpy(Room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void Append(char c) {
        *Room(1) = c;
        ++size_;
    }
    const char* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }
    void Clear() { size_ = 0; }

  private:
    void Grow(std::size_t need) {
        std::size_t capacity = capacity_ == 0 ? need : capacity_;
        while (capacity < need)
            capacity *= 2;
        auto data = std::make_unique<char[]>(capacity);
        if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Builds lines and writes them to the output.
class LineWriter {
  public:
    LineWriter(OutputStream* out, TextBuffers* text);

    // ---- raw pieces of the current line ----
    LineWriter& Put(std::string_view text) {
        line_.Append(text);
        return *this;
    }
    LineWriter& Put(char c) {
        line_.Append(c);
        return *this;
    }
    // The keyword that starts a data line (same as Put; reads better at the call).
    LineWriter& Key(std::string_view keyword) { return Put(keyword); }

    // ---- fields: each adds "," and then the field ----
    LineWriter& Int(std::int32_t value);                          // ,%d
    LineWriter& Fixed(double value, int decimals);                // ,%.nf (exponent form at 10^18)
    LineWriter& Quoted(std::string_view text);                    // ,"text"
    LineWriter& Text(const void* rec, int offset, int width);     // ,"record text"
    LineWriter& Char(const void* rec, int offset);                // ,"c" (one-byte field)
    LineWriter& Encoded(const void* rec, int offset, int width);  // ,"encoded text"
    LineWriter& General(double value);  // ,"general number" ("" for NullValue)
    LineWriter& Date(double date);      // ,"date text" ("" for NullValue)
    LineWriter& Letter(std::int32_t flag, char first, char second);  // ,"E" / ,"W"

    // ---- field texts without the comma (for pieces assembled by hand) ----
    LineWriter& PutFixed(double value, int decimals);
    LineWriter& PutGeneral(double value);
    LineWriter& PutInt(std::int32_t value);

    // Ends the current line with CR LF and writes it. After a failure nothing more
    // is written.
    void End();
    // Writes text as one whole line.
    void Line(std::string_view text) {
        Put(text);
        End();
    }
    // Drops the current line's pieces without writing them.
    void Discard() { line_.Clear(); }

    bool Failed() const { return failed_; }
    // Every line written is also told to tap (without its line end); null: none.
    void SetTap(ExportTap* tap) { tap_ = tap; }
    std::int64_t BytesWritten() const { return bytes_; }
    std::int64_t LinesWritten() const { return lines_; }

  private:
    LineBuffer line_;
    OutputStream* out_;
    TextBuffers* text_;
    ExportTap* tap_ = nullptr;
    bool failed_ = false;
    std::int64_t bytes_ = 0;
    std::int64_t lines_ = 0;
};

// ---- record buffers ----

// One buffer of full size for each library record kind, zero-filled when the export
// starts and reused for every well. A buffer is never cleared between calls, so a
// library call that delivers nothing leaves the previous content in place.
struct RecordBuffers {
    alignas(8) unsigned char Well[kovra::WellRec::Size];
    alignas(8) unsigned char ZData[kovra::ZDataRec::Size];
    alignas(8) unsigned char ZoneDef[kovra::ZoneDefRec::Size];
    alignas(8) unsigned char ZoneFieldDef[kovra::ZoneFieldDefRec::Size];
    alignas(8) unsigned char Loc[kovra::LocRec::Size];
    alignas(8) unsigned char NELoc[kovra::NELocRec::Size];
    alignas(8) unsigned char SurveyHdr[kovra::SurveyHdrRec::Size];
    alignas(8) unsigned char Casing[kovra::CasingRec::Size];
    alignas(8) unsigned char Liner[kovra::LinerRec::Size];
    alignas(8) unsigned char Cement[kovra::CementRec::Size];
    alignas(8) unsigned char Perf[kovra::PerfRec::Size];
    alignas(8) unsigned char PdTest[kovra::PdTestRec::Size];
    alignas(8) unsigned char FmTest[kovra::FmTestRec::Size];
    alignas(8) unsigned char Show[kovra::ShowRec::Size];
    alignas(8) unsigned char Core[kovra::CoreRec::Size];
    alignas(8) unsigned char ProdDef[kovra::ProdDefRec::Size];
    alignas(8) unsigned char ProdYear[kovra::ProdYearRec::Size];
    alignas(8) unsigned char LogDef[kovra::LogDefRec::Size];
    alignas(8) unsigned char LogDataHdr[kovra::LogDataHdrRec::Size];
};

// ---- the export state, alive for one export ----

struct ExportState {
    ExportState(ScanContext& ctx, OutputStream* out);
    ExportState(const ExportState&) = delete;
    ExportState& operator=(const ExportState&) = delete;

    ScanContext& Ctx;
    TextBuffers Text{};
    LineWriter Out;
    RecordBuffers Rec{};
    // Monthly production years (SVDBMoProdGetYearList fills it).
    std::array<std::int32_t, kovra::ProdYearRec::MaxYears> YearList{};
    // The projection parameter object; all zero when the project has no valid one.
    std::array<unsigned char, kovra::ProjectionObj::Size> ProjectionParams{};
    // The WSN of the previous change record, -1 before the first.
    std::int32_t LastWsn = -1;
    // The change record being written.
    const ChangeRecord* Current = nullptr;

    // Byte 5 of the projection object: locations as latitude/longitude (SURFLL,
    // BOTLL) when true, as map coordinates (SURFXY, BOTXY) when false.
    bool LatLong() const { return ProjectionParams[kovra::ProjectionObj::LatLon] != 0; }
    // Lets the window process pending events (the ABORT button's click among them)
    // without acting on the abort; only the export's loop acts on it.
    void ProcessEvents();
};

// ---- section writers (one per data type code), called by the dispatch ----

using SectionWriter = void (*)(ExportState& st, const ChangeRecord& rec);

// Well block opening: the well separator line and the WELL line of the well record
// in st.Rec.Well (which the caller has read).
void WriteWellOpening(ExportState& st);

void WriteWellHeader(ExportState& st, const ChangeRecord& rec);       // 10
void WriteLocation(ExportState& st, const ChangeRecord& rec);         // 20
void WriteSurvey(ExportState& st, const ChangeRecord& rec);           // 21
void WriteProductionTests(ExportState& st, const ChangeRecord& rec);  // 30
void WriteFormationTests(ExportState& st, const ChangeRecord& rec);   // 32
void WritePerforations(ExportState& st, const ChangeRecord& rec);     // 34
void WriteShows(ExportState& st, const ChangeRecord& rec);            // 36
void WriteCores(ExportState& st, const ChangeRecord& rec);            // 38
void WriteCasing(ExportState& st, const ChangeRecord& rec);           // 40
void WriteLiners(ExportState& st, const ChangeRecord& rec);           // 42
void WriteCement(ExportState& st, const ChangeRecord& rec);           // 44
void WriteTop(ExportState& st, const ChangeRecord& rec);              // 60 (SubKey2 = item id)
void WriteZoneItem(ExportState& st, const ChangeRecord& rec);    // 65 (SubKey1 zone, SubKey2 item)
void WriteProduction(ExportState& st, const ChangeRecord& rec);  // 70 (SubKey1 = stream id)
void WriteLog(ExportState& st, const ChangeRecord& rec);         // 75 (SubKey1 = LSN)

// The section writer of a data type code; null for a code that writes nothing.
SectionWriter SectionWriterFor(std::int32_t dataType);

// ---- the driver's pieces, exposed for tests ----

// ChangeFileName with its extension (from the last dot of the file name on)
// replaced by ".kov"; a name without a dot gets ".kov" appended.
std::string WellDataFileName(const std::string& changeFileName);

// The projection text cut into items: ";" delimits, blanks and control characters
// end an unquoted item, a quoted item may hold them and "" for a quote; a text
// ending in ";" gives a last, empty item.
std::vector<std::string> SplitProjectionItems(std::string_view text);

// The projection block of a projection text: an empty line, "!MAP PROJECTION INFO:",
// "!   " and each item, an empty line.
void WriteProjectionBlock(LineWriter& out, std::string_view text);

// ExportWellDataFile with the output made by open (tests pass outputs that fail).
void ExportWellDataFile(ScanContext& ctx, const OutputOpener& open);

// The export's step for one change record r (step 9.3 and 9.4): opens its well's
// block when r is the first record of its well, then writes r's section. *wells
// counts the wells opened.
void WriteChangeRecord(ExportState& st, const ChangeRecord& r, std::int32_t* wells);

}  // namespace scan::wdf
