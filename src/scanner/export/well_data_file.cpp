// The well data file export: ExportWellDataFile, its output and line writer, the
// file header, the projection block and the dispatch of change records to the
// section writers.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data_types.h"
#include "dates.h"
#include "export_internal.h"
#include "kovradb.h"
#include "output_file.h"

namespace scan::wdf {

// ---- output ----

namespace {

// The well data file written through the output writer: a new file beside the old
// one, published by Close only when every write succeeded. An output dropped without
// a successful Close leaves the old file as it was.
class FileOutput : public OutputStream {
  public:
    bool Open(const std::string& path) {
        files::OutputOptions options;
        options.bufferSize = kBufferSize;
        return file_.Open(path, options);
    }
    bool Write(const char* data, std::size_t size) override { return file_.Write(data, size); }
    bool Close() override { return file_.Commit(); }
    std::string Error() const override { return file_.ErrorText(); }

  private:
    static constexpr std::size_t kBufferSize = 1 << 18;
    files::OutputFile file_;
};

}  // namespace

std::unique_ptr<OutputStream> OpenFileOutput(const std::string& path, std::string* error) {
    auto out = std::make_unique<FileOutput>();
    if (!out->Open(path)) {
        if (error) *error = out->Error();
        return nullptr;
    }
    return out;
}

// ---- line writer ----

LineWriter::LineWriter(OutputStream* out, TextBuffers* text) : out_(out), text_(text) {}

LineWriter& LineWriter::Int(std::int32_t value) {
    char* p = line_.Room(1 + kMaxNumberText);
    *p++ = ',';
    line_.Advance(FormatInteger(p, value));
    return *this;
}

LineWriter& LineWriter::Fixed(double value, int decimals) {
    char* p = line_.Room(1 + kMaxNumberText);
    *p++ = ',';
    line_.Advance(FormatFixed(p, value, decimals));
    return *this;
}

LineWriter& LineWriter::Quoted(std::string_view text) {
    char* p = line_.Room(text.size() + 3);
    *p++ = ',';
    *p++ = '"';
    // a line break inside a field would split its line: each CR and LF is a blank
    for (const char c : text)
        *p++ = (c == '\r' || c == '\n') ? ' ' : c;
    *p++ = '"';
    line_.Advance(p);
    return *this;
}

LineWriter& LineWriter::Text(const void* rec, int offset, int width) {
    return Quoted(RecordText(rec, offset, width));
}

LineWriter& LineWriter::Char(const void* rec, int offset) {
    return Quoted(RecordChar(rec, offset));
}

LineWriter& LineWriter::Encoded(const void* rec, int offset, int width) {
    return Quoted(EncodeText(RecordText(rec, offset, width), text_->Encode));
}

LineWriter& LineWriter::General(double value) {
    char* p = line_.Room(3 + kMaxNumberText);
    *p++ = ',';
    *p++ = '"';
    p = FormatGeneral(p, value);
    *p++ = '"';
    line_.Advance(p);
    return *this;
}

LineWriter& LineWriter::Date(double date) {
    return Quoted(DateText(date, text_->DateText));
}

LineWriter& LineWriter::Letter(std::int32_t flag, char first, char second) {
    const char letter = HemisphereLetter(flag, first, second);
    return Quoted(std::string_view(&letter, 1));
}

LineWriter& LineWriter::PutFixed(double value, int decimals) {
    line_.Advance(FormatFixed(line_.Room(kMaxNumberText), value, decimals));
    return *this;
}

LineWriter& LineWriter::PutGeneral(double value) {
    line_.Advance(FormatGeneral(line_.Room(kMaxNumberText), value));
    return *this;
}

LineWriter& LineWriter::PutInt(std::int32_t value) {
    line_.Advance(FormatInteger(line_.Room(kMaxNumberText), value));
    return *this;
}

void LineWriter::End() {
    if (failed_) {
        line_.Clear();
        return;
    }
    if (tap_ != nullptr) tap_->Line(std::string_view(line_.Data(), line_.Size()));
    line_.Append("\r\n");
    if (out_->Write(line_.Data(), line_.Size())) {
        bytes_ += static_cast<std::int64_t>(line_.Size());
        ++lines_;
    } else {
        failed_ = true;
    }
    line_.Clear();
}

// ---- export state ----

ExportState::ExportState(ScanContext& ctx, OutputStream* out) : Ctx(ctx), Out(out, &Text) {}

void ExportState::ProcessEvents() {
    // The poll lets the window run its pending events; the answer is left for the
    // export's loop, which polls again at its next tenth record and at the end.
    (void)Ctx.AbortRequested();
}

// ---- dispatch ----

SectionWriter SectionWriterFor(std::int32_t dataType) {
    const DataTypeInfo* type = FindDataType(dataType);
    return type == nullptr ? nullptr : type->writeSection;
}

// ---- file name and projection text ----

std::string WellDataFileName(const std::string& changeFileName) {
    const std::size_t nameStart = changeFileName.find_last_of('/') + 1;  // npos + 1 = 0
    const std::size_t dot = changeFileName.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return changeFileName + ".kov";
    return changeFileName.substr(0, dot) + ".kov";
}

std::vector<std::string> SplitProjectionItems(std::string_view text) {
    std::vector<std::string> items;
    std::size_t p = 0;
    const std::size_t end = text.size();
    auto isBlank = [&](std::size_t i) {
        const auto c = static_cast<unsigned char>(text[i]);
        return c >= 1 && c <= 32;
    };
    auto skipBlanks = [&] {
        while (p < end && isBlank(p))
            ++p;
    };
    skipBlanks();
    while (p < end) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < end) {
                if (text[p] == '"') {
                    if (p + 1 < end && text[p + 1] == '"') {
                        item.push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;  // the closing quote
                    break;
                }
                item.push_back(text[p++]);
            }
        } else {
            const std::size_t start = p;
            while (p<end&& static_cast<unsigned char>(text[p])> 32 && text[p] != ';')
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (p < end && text[p] == ';') {
            if (p + 1 == end) items.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

void WriteProjectionBlock(LineWriter& out, std::string_view text) {
    out.Line("");
    out.Line("!MAP PROJECTION INFO:");
    for (const std::string& item : SplitProjectionItems(text))
        out.Put("!   ").Put(item).End();
    out.Line("");
}

// ---- the header ----

namespace {

// "YYYY/MM/DD" with the user's date separator.
std::string HeaderDate(double value, const std::string& separator) {
    const DateParts d = DecodeDateTime(value);
    char year[16], month[16], day[16];
    std::snprintf(year, sizeof year, "%04d", d.Year);
    std::snprintf(month, sizeof month, "%02d", d.Month);
    std::snprintf(day, sizeof day, "%02d", d.Day);
    return year + separator + month + separator + day;
}

// The notice block: a first line, a line holding only "!", and four more lines.
constexpr const char* kNotice[] = {
    "! Written by RovazAviv, KOVRA Data Scan and Report.",
    "!",
    "! Each well block holds the complete current data of every data type",
    "! that changed in the scanned date range, read from the project when",
    "! this file was written. Lines that begin with \"!\" are comments.",
    "! Numbers use \".\" as the decimal point; texts stand in double quotes.",
};

void WriteHeader(ExportState& st) {
    ScanContext& ctx = st.Ctx;
    LineWriter& out = st.Out;
    const Locale& locale = LocaleOrDefault(ctx.DateLocale);
    out.Line("! KOVRA ASCII WELL DATA FILE");
    out.Put('!').Put(std::string(64, '=')).End();
    for (const char* line : kNotice)
        out.Line(line);
    out.Put('!').Put(std::string(63, '=')).End();
    out.Line("");
    out.Put("!Project: ").Put(ctx.ProjectPath).End();
    const std::string sep = DateSeparator(locale.ShortDatePattern());
    out.Put("!Data Modified From: ")
        .Put(HeaderDate(ctx.FromDate, sep))
        .Put("   Thru: ")
        .Put(HeaderDate(ctx.ThruDate, sep))
        .End();
    out.Line("!Data Scanned:");
    for (const DataTypeInfo* type : KovHeaderOrder()) {
        if (ctx.TypeCounts[static_cast<std::size_t>(type->code)] > 0) out.Line(type->kovHeaderLine);
    }
    out.Put("!Output By \"ROVAZAVIV\" Utility - ").Put(FormatDateTime(ctx.Now(), locale)).End();
    out.Line("");
    out.Line("VERSION,1.2");
}

using ProjectionObject = std::array<unsigned char, kovra::ProjectionObj::Size>;

// Reads the projection parameter object; all zero when the library delivers no
// valid one.
void ReadProjection(ProjectionObject& obj) {
    const std::int32_t got = kovra::ParmDBGetObj(1, 1, kovra::ProjectionObj::Size, obj.data());
    if (got != kovra::ProjectionObj::Size || obj[kovra::ProjectionObj::Valid] != 1) obj.fill(0);
}

void WriteProjection(ExportState& st) {
    if (st.ProjectionParams[kovra::ProjectionObj::Valid] != 1) return;
    std::vector<char> text(kovra::ProjectionObj::TextSize, '\0');
    if (!kovra::QueryProjectionInfo1(st.ProjectionParams.data(), text.data())) return;
    WriteProjectionBlock(st.Out,
                         std::string_view(text.data(), ::strnlen(text.data(), text.size())));
}

}  // namespace

// ---- the export ----

void WriteChangeRecord(ExportState& st, const ChangeRecord& r, std::int32_t* wells) {
    st.Current = &r;
    if (st.Ctx.Tap != nullptr) st.Ctx.Tap->Section(r.Wsn, r.DataType, r.SubKey1, r.SubKey2);
    if (r.Wsn != st.LastWsn) {
        st.LastWsn = r.Wsn;
        if (r.Wsn > 0) ++*wells;
        if (r.DataType == kWellHeader) {
            WriteWellHeader(st, r);
            return;
        }
        kovra::SVDBGetWellRec(r.Wsn, st.Rec.Well);
        WriteWellOpening(st);
    }
    if (r.DataType == kWellHeader || r.Wsn <= 0) return;
    if (SectionWriter write = SectionWriterFor(r.DataType)) write(st, r);
}

void ExportWellDataFile(ScanContext& ctx, const OutputOpener& open) {
    if (ctx.ChangeCount <= 0) return;
    const std::string fileName = WellDataFileName(ctx.ChangeFileName);
    ctx.LogLine("Write Well Data to " + fileName);

    ProjectionObject projection{};
    ReadProjection(projection);

    ctx.LogLine("Loading Change Records...");
    const auto capacity = static_cast<std::size_t>(ctx.ChangeCount);
    std::vector<ChangeRecord> records(capacity);
    std::vector<std::int32_t> index(capacity);
    const std::int32_t n = LoadChangeRecords(ctx, ctx.ChangeCount, index.data(), records.data());
    if (n < 1) return;

    ctx.LogLine("Writing Kovra Ascii Well Data File...");
    std::string error;
    std::unique_ptr<OutputStream> output = open(fileName, &error);
    if (!output) {
        ctx.LogError("Unable To Create Well Data File: " + fileName +
                     (error.empty() ? "" : " (" + error + ")"));
        return;
    }
    // The record buffers, the year list and the text buffers, zero-filled once.
    auto st = std::make_unique<ExportState>(ctx, output.get());
    st->ProjectionParams = projection;
    // The tap, when one is set and it could start: told every line from here on and,
    // at every end below, whether the file was published whole.
    ExportTap* tap = ctx.Tap != nullptr && ctx.Tap->Begin(ctx, fileName) ? ctx.Tap : nullptr;
    ExportTap* const savedTap = ctx.Tap;
    ctx.Tap = tap;
    st->Out.SetTap(tap);
    auto endTap = [&](bool completed) {
        if (tap != nullptr) tap->End(ctx, completed);
        ctx.Tap = savedTap;
    };

    WriteHeader(*st);
    WriteProjection(*st);
    st->Out.Line("!");
    st->Out.Line("!Well Data");

    st->LastWsn = -1;
    std::int32_t wells = 0;
    for (std::int32_t i = 0; i < n && !st->Out.Failed(); ++i) {
        if (i % 10 == 0) {
            ctx.SetProgress(0, n, i);
            if (ctx.AbortRequested()) break;
            // A read that failed answered "nothing": what follows would be no better.
            if (kovra::KOVRA_LastError(nullptr, 0, nullptr, 0) != kovra::KOVRA_DB_OK) break;
        }
        WriteChangeRecord(
            *st, records[static_cast<std::size_t>(index[static_cast<std::size_t>(i)])], &wells);
    }
    st->Current = nullptr;

    // After a failed write the output is dropped unpublished: the old file stays.
    const bool writeFailed = st->Out.Failed();
    // Some of the file's data could not be read, so the file would pass for complete
    // while it is not: it is not published either, and the earlier one stays. The
    // driver reports the error, and the change file stays in scan order.
    const bool databaseFailed =
        !writeFailed && kovra::KOVRA_LastError(nullptr, 0, nullptr, 0) != kovra::KOVRA_DB_OK;
    const bool closeFailed = !writeFailed && !databaseFailed && !output->Close();
    if (writeFailed || closeFailed) {
        const std::string reason = output->Error();
        ctx.LogError("Unable To Write Well Data File: " + fileName +
                     (reason.empty() ? "" : " (" + reason + ")"));
        endTap(false);
        return;
    }
    if (databaseFailed) {
        endTap(false);
        return;
    }
    if (ctx.AbortRequested()) {
        ctx.LogError("File Aborted");
        endTap(false);
        return;
    }
    endTap(true);
    ctx.LogLine("File Completed");
    ctx.LogLine(fileName);
    ctx.WellDataFile = fileName;
    ctx.WellDataFileWells = wells;
    WriteSortedChanges(ctx, n, index.data(), records.data(), ctx.ChangeFileName);
}

}  // namespace scan::wdf

namespace scan {

void ExportWellDataFile(ScanContext& ctx) {
    wdf::ExportWellDataFile(ctx, wdf::OpenFileOutput);
}

}  // namespace scan
