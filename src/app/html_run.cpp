#include "html_run.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "change_sort.h"
#include "data_types.h"
#include "output_file.h"
#include "run_history.h"

namespace app {
namespace {

bool Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string Beside(const std::string& file, const char* name) {
    return (std::filesystem::path(file).parent_path() / name).string();
}

}  // namespace

bool ReadChangedWells(const std::string& changeFile, std::size_t limit,
                      std::vector<report::HtmlWell>* wells, std::int64_t* wellCount,
                      std::int64_t* records, std::string* error) {
    // A data type's place in report order is its bit in a well's mask.
    const auto types = scan::DataTypes();
    std::array<int, scan::kTypeSlots> bit{};
    bit.fill(-1);
    for (std::size_t i = 0; i < types.size(); ++i)
        bit[static_cast<std::size_t>(types[i].code)] = static_cast<int>(i);

    scan::detail::ChangeLineReader reader;
    if (!reader.Open(changeFile.c_str())) {
        if (error) *error = "Unable To Open: " + changeFile;
        return false;
    }
    // The first `limit` wells by WSN with their types; every well's WSN once per run of
    // its records (a file sorted by well gives each once), made unique at the end.
    std::map<std::int32_t, std::uint32_t> first;
    std::vector<std::int32_t> all;
    std::int64_t read = 0;
    std::string_view line;
    scan::ChangeRecord rec;
    while (reader.Next(&line)) {
        if (!scan::detail::ParseChangeLineText(line, &rec)) continue;
        ++read;
        if (all.empty() || all.back() != rec.Wsn) all.push_back(rec.Wsn);
        const int b = rec.DataType >= 0 && rec.DataType < scan::kTypeSlots
                          ? bit[static_cast<std::size_t>(rec.DataType)]
                          : -1;
        const std::uint32_t mask = b < 0 ? 0u : (1u << b);
        auto it = first.find(rec.Wsn);
        if (it != first.end()) {
            it->second |= mask;
        } else if (first.size() < limit) {
            first.emplace(rec.Wsn, mask);
        } else if (limit > 0 && rec.Wsn < first.rbegin()->first) {
            first.erase(std::prev(first.end()));
            first.emplace(rec.Wsn, mask);
        }
    }
    reader.Close();
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    wells->clear();
    for (const auto& [wsn, mask] : first) {
        report::HtmlWell w;
        w.wsn = wsn;
        for (std::size_t i = 0; i < types.size(); ++i)
            if (mask & (1u << i)) w.types.emplace_back(types[i].summaryName);
        wells->push_back(std::move(w));
    }
    *wellCount = static_cast<std::int64_t>(all.size());
    *records = read;
    return true;
}

report::HtmlProject HtmlProjectOf(const std::string& projectIni, const scan::ScanContext& ctx,
                                  const scan::ScanOptionSet& options, double from, double thru) {
    report::HtmlProject p;
    p.ini = projectIni;
    p.opened = ctx.ProjectOpened;
    if (ctx.ProjectOpened) {
        p.from = history::FormatDay(from);
        p.thru = history::FormatDay(thru);
    }
    p.wellsScanned = ctx.WellsScanned;
    for (const auto& [code, name] : scan::SummaryNames(options)) {
        report::HtmlTypeCount c;
        c.code = code;
        c.name = name;
        c.count = ctx.TypeCounts[static_cast<std::size_t>(code)];
        c.finished = ctx.TypesFinished[static_cast<std::size_t>(code)];
        p.counts.push_back(std::move(c));
    }
    p.errors = ctx.ProjectErrors;
    p.changeRecords = ctx.ChangeCount;
    p.kovFile = ctx.WellDataFile;
    p.kovWells = ctx.WellDataFileWells;
    // The change file this scan published: a project whose database failed keeps the
    // earlier one, which is not this run's.
    if (ctx.ProjectOpened && !ctx.DatabaseFailed && Exists(ctx.ChangeFileName)) {
        p.changeFile = ctx.ChangeFileName;
        std::int64_t records = 0;
        std::string error;
        if (!ReadChangedWells(ctx.ChangeFileName, report::kHtmlWellLimit, &p.wells,
                              &p.changedWellCount, &records, &error)) {
            p.wellsNote = error;
        } else if (records != ctx.ChangeCount) {
            // Not the file this scan wrote (it could not be published whole).
            p.wells.clear();
            p.changedWellCount = 0;
            p.wellsNote = "The change file does not hold this run's " +
                          std::to_string(ctx.ChangeCount) + " change records (it holds " +
                          std::to_string(records) + "): the changed wells are not listed.";
        }
    } else if (ctx.ProjectOpened && ctx.ChangeCount > 0) {
        p.wellsNote = "No change file was published for this run: the changed wells are not listed.";
    }
    return p;
}

void AddWellChanges(report::HtmlProject* project, const std::string& changeFile,
                    const LastChangesReader& reader) {
    if (!reader || changeFile.empty()) return;
    project->imagesOn = true;
    const std::string diff = Beside(changeFile, changes::kDiffFileName);
    if (Exists(diff)) project->diffFile = diff;
    std::string error;
    std::vector<changes::WellChange>& kept = project->wellChanges;
    kept.clear();
    const bool ok = reader(Beside(changeFile, changes::kImagesFileName),
                           [&](const changes::WellChange& w) {
                               bool differs = w.removed;
                               for (const changes::SectionChange& s : w.sections)
                                   differs = differs || !s.rows.empty() ||
                                             s.kind != changes::SectionChange::Kind::Compared;
                               if (differs) kept.push_back(w);
                               return kept.size() < report::kHtmlWellLimit;
                           },
                           &error);
    if (!ok) project->imagesNote = "The well images cannot be read: " + error;
}

void AddProjectHistory(report::HtmlRun* run, const std::string& historyPath,
                       const std::vector<std::string>& projectKeys) {
    std::string error;
    std::vector<history::RunRow> rows;
    const std::unique_ptr<history::Store> store = history::Store::Open(historyPath, &error);
    const bool ok = store && store->LastRuns(0, &rows, &error);
    for (std::size_t i = 0; i < run->projects.size() && i < projectKeys.size(); ++i) {
        report::HtmlProject& p = run->projects[i];
        p.history.clear();
        if (!ok) {
            p.historyNote = "The run history " + historyPath + " cannot be read: " + error;
            continue;
        }
        // rows are newest first; the chart runs oldest first
        for (const history::RunRow& row : rows) {
            if (p.history.size() == report::kHtmlHistoryRuns) break;
            for (const history::ProjectRun& pr : row.projects) {
                if (pr.projectIni != projectKeys[i]) continue;
                report::HtmlHistoryRun h;
                h.when = history::FormatMoment(row.started);
                h.records = pr.changeRecords;
                h.errors = static_cast<std::int32_t>(pr.errors.size());
                p.history.push_back(std::move(h));
                break;
            }
        }
        std::reverse(p.history.begin(), p.history.end());
    }
}

bool WriteHtmlReport(const std::string& path, const report::HtmlRun& run, std::string* reason) {
    const std::string page = report::HtmlReport(run);
    return files::WriteWholeFile(path, page, {}, reason);
}

}  // namespace app
