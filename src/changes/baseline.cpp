// RunBaseline: the export's section writers over every well of a project, into the
// image tap, with an output that discards the bytes.
#include "baseline.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "export/export_internal.h"
#include "image_tap.h"
#include "kovradb.h"
#include "kovradb_tables.h"
#include "plain_runlog.h"
#include "project_open.h"

namespace changes {

namespace {

// Takes the bytes and keeps nothing.
class DiscardOutput : public scan::wdf::OutputStream {
  public:
    bool Write(const char*, std::size_t) override { return true; }
    bool Close() override { return true; }
};

// A run log that prints each line to a stream.
class PrintLog : public scan::RunLog {
  public:
    explicit PrintLog(std::FILE* out) : out_(out) {}
    void LogLine(const std::string& text) override {
        if (out_ != nullptr) std::fprintf(out_, "%s\n", text.c_str());
    }
    void SetProgress(std::int32_t, std::int32_t, std::int32_t) override {}
    void EnableAbort(bool) override {}
    bool AbortRequested() override { return false; }

  private:
    std::FILE* out_;
};

std::vector<std::int32_t> List(std::int32_t (*fill)(std::int32_t, std::int32_t*)) {
    std::vector<std::int32_t> list(50000);
    const std::int32_t n = fill(static_cast<std::int32_t>(list.size()), list.data());
    list.resize(static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, 50000)));
    return list;
}

}  // namespace

int RunBaseline(const std::string& projectIni, std::FILE* progress, std::FILE* log) {
    using namespace scan;
    PrintLog runLog(log);
    std::int32_t errors = 0;
    ScanContext ctx;
    ctx.Log = &runLog;
    ctx.RunErrorCount = &errors;
    {
        std::error_code ec;
        ctx.StartDir = std::filesystem::current_path(ec).string();
    }
    kovra::KOVRA_Init(nullptr, "");
    if (!OpenProject(ctx, projectIni)) {
        kovra::KOVRA_Term();
        return 2;
    }
    int status = 0;
    if (kovra::KOVRA_BeginRead() != kovra::KOVRA_DB_OK) {
        ReportDatabaseError(ctx);
        CloseProject(ctx);
        kovra::KOVRA_Term();
        return 1;
    }
    const std::int32_t count = kovra::SVDBGetWSNCount(1);
    std::vector<std::int32_t> wells(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) wells.resize(static_cast<std::size_t>(
                       std::clamp(kovra::SVDBGetWSNListC(wells.data()), 0, count)));
    // The items written one by one: tops, every zone's items, streams, logs.
    std::vector<std::int32_t> tops(50000);
    tops.resize(static_cast<std::size_t>(std::clamp(
        kovra::SVDBGetZoneFieldList(kovra::ZoneId::Tops, 50000, tops.data()), 0, 50000)));
    std::vector<std::pair<std::int32_t, std::int32_t>> zoneItems;
    {
        std::vector<std::int32_t> zones(50000);
        zones.resize(static_cast<std::size_t>(
            std::clamp(kovra::SVDBGetZoneList(50000, 999, zones.data()), 0, 50000)));
        for (const std::int32_t zone : zones) {
            std::vector<std::int32_t> items(50000);
            items.resize(static_cast<std::size_t>(
                std::clamp(kovra::SVDBGetZoneFieldList(zone, 50000, items.data()), 0, 50000)));
            for (const std::int32_t item : items)
                zoneItems.emplace_back(zone, item);
        }
    }
    const std::vector<std::int32_t> streams = List(&kovra::SVDBMoProdGetIDList);
    const std::vector<std::int32_t> logs = List(&kovra::SVDBLogGetLSNList);

    DiscardOutput output;
    auto st = std::make_unique<wdf::ExportState>(ctx, &output);
    if (kovra::ParmDBGetObj(1, 1, kovra::ProjectionObj::Size, st->ProjectionParams.data()) !=
            kovra::ProjectionObj::Size ||
        st->ProjectionParams[kovra::ProjectionObj::Valid] != 1)
        st->ProjectionParams.fill(0);

    ImageTap tap;
    tap.SetWriteDiff(false);
    tap.SetKeepChanges(false);
    const std::string kovPath = wdf::WellDataFileName(ctx.ChangeFileName);
    if (!tap.Begin(ctx, kovPath)) {
        kovra::KOVRA_EndRead();
        CloseProject(ctx);
        kovra::KOVRA_Term();
        return 1;
    }
    ctx.Tap = &tap;
    st->Out.SetTap(&tap);
    std::int32_t opened = 0;
    const std::size_t total = wells.size();
    std::size_t done = 0;
    for (const std::int32_t wsn : wells) {
        std::vector<ChangeRecord> records;
        auto add = [&](std::int32_t type, std::int32_t s1, std::int32_t s2) {
            ChangeRecord r;
            r.DataType = type;
            r.Wsn = wsn;
            r.SubKey1 = s1;
            r.SubKey2 = s2;
            records.push_back(r);
        };
        for (const std::int32_t type : {kWellHeader, kLocation, kDirSurvey, kPdTest, kFmTest,
                                        kPerf, kShow, kCore, kCasing, kLiner, kCement})
            add(type, 0, 0);
        for (const std::int32_t item : tops)
            add(kFmTop, kovra::ZoneId::Tops, item);
        for (const auto& [zone, item] : zoneItems)
            add(kZoneItem, zone, item);
        for (const std::int32_t stream : streams)
            add(kMoProd, stream, 0);
        for (const std::int32_t lsn : logs)
            add(kLog, lsn, 0);
        for (const ChangeRecord& r : records)
            wdf::WriteChangeRecord(*st, r, &opened);
        ++done;
        if (progress != nullptr && (done % 1000 == 0 || done == total))
            std::fprintf(progress, "baseline: %zu of %zu wells (%d%%)\n", done, total,
                         total == 0 ? 100 : static_cast<int>(done * 100 / total));
        if (kovra::KOVRA_LastError(nullptr, 0, nullptr, 0) != kovra::KOVRA_DB_OK) break;
    }
    const bool dbFailed = ReportDatabaseError(ctx);
    const std::int32_t errorsBefore = errors;
    tap.End(ctx, !dbFailed);
    ctx.Tap = nullptr;
    if (dbFailed || errors > errorsBefore) status = 1;
    if (status == 0 && progress != nullptr) {
        const std::filesystem::path store =
            std::filesystem::path(kovPath).parent_path() / kImagesFileName;
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(store, ec);
        std::fprintf(progress,
                     "baseline: images of %zu wells kept in %s: %lld bytes for %lld bytes of "
                     "well data text\n",
                     total, store.c_str(), ec ? -1LL : static_cast<long long>(bytes),
                     static_cast<long long>(tap.TextBytes()));
    }
    kovra::KOVRA_EndRead();
    CloseProject(ctx);
    kovra::KOVRA_Term();
    return status;
}

}  // namespace changes
