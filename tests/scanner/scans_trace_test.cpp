// The calls each scan makes on the run log, against the loops the scans are
// written from: every well loop polls the abort at every position of its list
// and, where its scan does, moves the progress bar there, whether the well changed
// or not. A reference runs each loop well by well through the library's per-well
// reads and records the same events; the scans, which read ranges, must make the
// same calls in the same order, with the same lines, and write the same records,
// also when an abort ends them at any poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "change_file.h"
#include "date_order.h"
#include "dates.h"
#include "kovradb_types.h"
#include "project_builder.h"
#include "scan_context.h"
#include "scans_test_util.h"
#include "well_list.h"

namespace scan::testing {
namespace {

using Lines = std::vector<std::string>;

// A line as an event: a timing line without its timing part.
std::string LineEvent(const std::string& text) {
    std::string s = text;
    const std::size_t timing = s.find("Time: Elaps=");
    if (timing != std::string::npos) {
        s.erase(timing);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
    }
    return "line " + s;
}

// The scans' side: every run log call, abort polls and lines included, in order.
class TraceLog : public RecordingLog {
  public:
    bool AbortRequested() override {
        events.push_back("poll");
        return RecordingLog::AbortRequested();
    }
    void LogLine(const std::string& text) override {
        events.push_back(LineEvent(text));
        RecordingLog::LogLine(text);
    }
};

// The reference's side: the same events and the records, with an abort from the
// k-th poll on (0: none), as PlainRunLog::AbortAtPoll gives it.
struct Ref {
    explicit Ref(std::int64_t abortAt) : abortAt(abortAt) {}
    bool Poll() {
        events.push_back("poll");
        if (abortAt > 0 && ++polls >= abortAt) aborted = true;
        return aborted;
    }
    void Progress(std::int32_t maximum, std::int32_t position) {
        events.push_back("progress 0 " + std::to_string(maximum) + " " + std::to_string(position));
    }
    void Enable(bool on) { events.push_back(on ? "abort on" : "abort off"); }
    void Line(const std::string& text) { events.push_back("line " + text); }
    void Write(std::int32_t wsn, std::int32_t code, std::int32_t s1, std::int32_t s2, double d) {
        records.push_back(FormatChangeLine(wsn, code, s1, s2, d));
    }
    std::int64_t abortAt;
    std::int64_t polls = 0;
    bool aborted = false;
    Lines events;
    Lines records;
};

std::string Fmt(const char* format, std::int32_t v) {
    char text[128];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// ---- the loops, well by well ----

// Well-by-well range rules: the day against the bounds with their times of day;
// the zone and log scans against the bounds' days.
bool WellRange(const ScanContext& c, double day) {
    return kovra::DayInRange(day, c.FromDate, c.ThruDate);
}
bool DayRangeHolds(const ScanContext& c, double d) {
    return !kovra::IsDayZero(d) &&
           kovra::DayInRange(d, kovra::DayOfDate(c.FromDate), kovra::DayOfDate(c.ThruDate));
}
bool SkipsEntry(const ScanContext& c, double entry) {
    return kovra::IsDayZero(entry) || kovra::DayOfDate(entry) < kovra::DayOfDate(c.FromDate);
}

struct PatternRef {
    void (*scan)(ScanContext&);
    const char* banner;
    std::int32_t table;
    std::int32_t code;
    const char* countLine;
    bool bulkProgress;
};

void RefPattern(Ref& r, ScanContext& c, const PatternRef& m) {
    r.Line(m.banner);
    r.Enable(false);
    std::int32_t count = 0;
    if (c.AllWellsMode) {
        std::vector<std::int32_t> changed(static_cast<std::size_t>(c.WellCount));
        const std::int32_t n = kovra::SVDBQueryDateChanged(m.table, 0, c.WellCount, c.FromDate,
                                                           c.ThruDate, changed.data());
        count = n;
        r.Enable(true);
        for (std::int32_t i = 0; i < n; ++i) {
            if (r.Poll()) break;
            if (m.bulkProgress) r.Progress(c.WellCount, i);
            const std::int32_t wsn = changed[static_cast<std::size_t>(i)];
            r.Write(wsn, m.code, 0, 0, kovra::SVDBGetDateChanged(wsn, m.table, 0));
        }
    } else {
        r.Enable(true);
        for (std::int32_t i = 0; i < c.WellCount; ++i) {
            if (r.Poll()) break;
            r.Progress(c.WellCount, i);
            const std::int32_t wsn = c.WellList[static_cast<std::size_t>(i)];
            const double d = kovra::DayOfDate(kovra::SVDBGetDateChanged(wsn, m.table, 0));
            if (!kovra::IsDayZero(d) && WellRange(c, d)) {
                r.Write(wsn, m.code, 0, 0, d);
                ++count;
            }
        }
    }
    r.Line(Fmt(m.countLine, count));
}

void RefLocations(Ref& r, ScanContext& c) {
    r.Line("===> Scanning Location Records");
    r.Enable(false);
    std::int32_t count = 0;
    if (c.AllWellsMode) {
        std::vector<std::int32_t> changed(static_cast<std::size_t>(c.WellCount));
        const std::int32_t n = kovra::SVDBQueryDataModifiedByDate(2, c.WellCount, c.FromDate,
                                                                  c.ThruDate, changed.data(), 0, 0);
        count = n;
        r.Line(Fmt("Pulling Location Change Dates for %d Wells", n));
        r.Enable(true);
        for (std::int32_t i = 0; i < n; ++i) {
            if (r.Poll()) break;
            r.Progress(n, i);
            kovra::KDate d = 0;
            kovra::SVDBGetLocChangeDate(changed[static_cast<std::size_t>(i)], &d);
            r.Write(changed[static_cast<std::size_t>(i)], 20, 0, 0, d);
        }
    } else {
        r.Enable(true);
        for (std::int32_t i = 0; i < c.WellCount; ++i) {
            if (r.Poll()) break;
            r.Progress(c.WellCount, i);
            const std::int32_t wsn = c.WellList[static_cast<std::size_t>(i)];
            kovra::KDate d = 0;
            if (kovra::SVDBGetLocChangeDate(wsn, &d) && WellRange(c, kovra::DayOfDate(d))) {
                r.Write(wsn, 20, 0, 0, kovra::DayOfDate(d));
                ++count;
            }
        }
    }
    r.Line(Fmt("Number Locations Changed = %d", count));
}

void RefSurveys(Ref& r, ScanContext& c) {
    r.Line("===> Scanning Dir Survey Records");
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < c.WellCount; ++i) {
        if (r.Poll()) break;
        r.Progress(c.WellCount, i);
        const std::int32_t wsn = c.WellList[static_cast<std::size_t>(i)];
        if (kovra::SVDBIsWellDeviated(wsn)) {
            const double d = kovra::DayOfDate(kovra::SVDBGetSurveyChangeDate(wsn));
            if (WellRange(c, d)) {
                r.Write(wsn, 21, 0, 0, d);
                ++count;
            }
        }
    }
    r.Line(Fmt("Number Dir Surveys Changed = %d", count));
}

void RefMoProd(Ref& r, ScanContext& c) {
    r.Line("===> Scanning Mo Prod Stream Records");
    std::vector<std::int32_t> streams(100000);
    const std::int32_t m = kovra::SVDBMoProdGetIDList(100000, streams.data());
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < c.WellCount; ++i) {
        if (r.Poll()) break;
        r.Progress(c.WellCount, i);
        const std::int32_t wsn = c.WellList[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < m; ++j) {
            if (r.Poll()) break;
            const std::int32_t stream = streams[static_cast<std::size_t>(j)];
            const double d = kovra::DayOfDate(kovra::SVDBMoProdGetChangeDate(wsn, stream));
            if (!kovra::IsDayZero(d) && WellRange(c, d)) {
                r.Write(wsn, 70, stream, 0, d);
                ++count;
            }
        }
    }
    r.Line(Fmt("Number Mo Prod Streams Changed = %d", count));
}

double ZDate(std::int32_t zone, std::int32_t item, std::int32_t wsn) {
    std::vector<char> z(kovra::ZDataRec::Size);
    kovra::SVDBGetZData(zone, item, wsn, z.data());
    return kovra::GetFloat64(z.data(), kovra::ZDataRec::ChangeDate);
}

std::string ItemText(std::int32_t zone, std::int32_t item) {
    std::vector<char> f(kovra::ZoneFieldDefRec::Size);
    kovra::SVDBGetZoneFieldDef(zone, item, f.data());
    return kovra::GetText(f.data(), kovra::ZoneFieldDefRec::Name, kovra::ZoneFieldDefRec::NameW) +
           " [" +
           kovra::GetText(f.data(), kovra::ZoneFieldDefRec::Short, kovra::ZoneFieldDefRec::ShortW) +
           "]";
}

void RefTops(Ref& r, ScanContext& c) {
    r.Line("===> Scanning Tops Records");
    std::vector<std::int32_t> items(50000);
    std::int32_t n = kovra::SVDBGetZoneFieldList(1, 50000, items.data());
    std::int32_t count = 0;
    if (c.AllWellsMode) {
        r.Enable(false);
        const std::vector<std::int32_t> changed = c.WellList;
        r.Enable(true);
        r.Line("Extracting Changed Tops...");
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t item = items[static_cast<std::size_t>(j)];
            if (SkipsEntry(c, kovra::SVDBGetDateChanged(0, 20, item))) continue;
            r.Line("Top: " + ItemText(1, item));
            for (std::int32_t i = 0; i < c.WellCount; ++i) {
                if (r.Poll()) break;
                r.Progress(c.WellCount, i);
                const std::int32_t wsn = changed[static_cast<std::size_t>(i)];
                const double d = ZDate(1, item, wsn);
                if (DayRangeHolds(c, d)) {
                    r.Write(wsn, 60, 1, item, d);
                    ++count;
                }
            }
        }
    } else {
        r.Enable(true);
        n = kovra::SVDBGetZoneFieldList(1, 50000, items.data());
        for (std::int32_t j = 0; j < n; ++j) {
            if (r.Poll()) break;
            r.Progress(n, j);
            const std::int32_t item = items[static_cast<std::size_t>(j)];
            std::vector<std::int32_t> changed = c.WellList;
            const std::int32_t k =
                kovra::SVDBFindWellsWithZoneItem(1, item, c.WellCount, changed.data());
            for (std::int32_t i = 0; i < k; ++i) {
                if (r.Poll()) break;
                const std::int32_t wsn = changed[static_cast<std::size_t>(i)];
                const double d = ZDate(1, item, wsn);
                if (DayRangeHolds(c, d)) {
                    r.Write(wsn, 60, 1, item, d);
                    ++count;
                }
            }
        }
    }
    r.Line(Fmt("Number Tops Changed = %d", count));
}

void RefZoneData(Ref& r, ScanContext& c) {
    r.Line("===> Scanning ZData Records");
    std::vector<std::int32_t> zones(50000), items(50000);
    const std::int32_t z = kovra::SVDBGetZoneList(50000, 999, zones.data());
    r.Line(Fmt("%d Zones will be scanned", z));
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < z; ++k) {
        if (r.Poll()) break;
        const std::int32_t zone = zones[static_cast<std::size_t>(k)];
        const std::int32_t n = kovra::SVDBGetZoneFieldList(zone, 50000, items.data());
        for (std::int32_t j = 0; j < n; ++j) {
            if (r.Poll()) break;
            std::int32_t itemCount = 0;
            const std::int32_t item = items[static_cast<std::size_t>(j)];
            if (SkipsEntry(c, kovra::SVDBGetDateChanged(0, 21, item))) continue;
            std::vector<char> def(kovra::ZoneDefRec::Size);
            kovra::SVDBGetZoneDef(zone, def.data());
            r.Line("Zone " +
                   kovra::GetText(def.data(), kovra::ZoneDefRec::Name, kovra::ZoneDefRec::NameW) +
                   "  -  Item: " + ItemText(zone, item));
            for (std::int32_t i = 0; i < c.WellCount; ++i) {
                if (r.Poll()) break;
                const std::int32_t wsn = c.WellList[static_cast<std::size_t>(i)];
                const double d = ZDate(zone, item, wsn);
                if (DayRangeHolds(c, d)) {
                    r.Write(wsn, 65, zone, item, d);
                    ++count;
                    ++itemCount;
                }
            }
            if (itemCount > 0) r.Line(Fmt("       %d Zone Items Changed", itemCount));
        }
    }
    r.Line(Fmt("Number ZData Items Changed = %d", count));
}

void RefLogs(Ref& r, ScanContext& c) {
    r.Line("===> Scanning Log Data Records");
    std::vector<std::int32_t> lsns(50000);
    const std::int32_t n = kovra::SVDBLogGetLSNList(50000, lsns.data());
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (r.Poll()) break;
        std::int32_t logCount = 0;
        const std::int32_t lsn = lsns[static_cast<std::size_t>(j)];
        if (SkipsEntry(c, kovra::SVDBGetDateChanged(0, 25, lsn))) continue;
        std::vector<char> def(kovra::LogDefRec::Size);
        kovra::SVDBLogGetDef(lsn, def.data());
        r.Line("Log Name - " +
               kovra::GetText(def.data(), kovra::LogDefRec::Name, kovra::LogDefRec::NameW));
        for (std::int32_t i = 0; i < c.WellCount; ++i) {
            if (r.Poll()) break;
            const std::int32_t wsn = c.WellList[static_cast<std::size_t>(i)];
            const double e = kovra::SVDBLogGetChangeDate(wsn, lsn);
            if (DayRangeHolds(c, e)) {
                r.Write(wsn, 75, lsn, 0, e);
                ++count;
                ++logCount;
            }
        }
        if (logCount > 0) r.Line(Fmt("       %d Logs Changed", logCount));
    }
    r.Line(Fmt("Number Logs Changed = %d", count));
}

// The header pass of the well list step (from its banner on).
void RefHeaders(Ref& r, ScanContext& c) {
    r.Line("===> Scanning Well Headers");
    std::int32_t count = 0;
    std::vector<char> rec(kovra::WellRec::Size);
    if (c.AllWellsMode) {
        std::vector<std::int32_t> changed(static_cast<std::size_t>(c.WellCount));
        const std::int32_t n = kovra::SVDBQueryDataModifiedByDate(1, c.WellCount, c.FromDate,
                                                                  c.ThruDate, changed.data(), 0, 0);
        r.Line(Fmt("Pulling Well Header Change Dates for %d Wells", n));
        r.Enable(true);
        for (std::int32_t i = 0; i < n; ++i) {
            if (r.Poll()) break;
            r.Progress(n, i);
            const std::int32_t wsn = changed[static_cast<std::size_t>(i)];
            kovra::SVDBGetWellRec(wsn, rec.data());
            r.Write(wsn, 10, 0, 0, kovra::GetFloat64(rec.data(), kovra::WellRec::ChangeDate));
        }
        count = n;
    } else {
        r.Enable(true);
        for (std::int32_t i = 0; i < c.WellCount; ++i) {
            if (r.Poll()) break;
            r.Progress(c.WellCount, i);
            const std::int32_t wsn = c.WellList[static_cast<std::size_t>(i)];
            kovra::SVDBGetWellRec(wsn, rec.data());
            const double d = kovra::GetFloat64(rec.data(), kovra::WellRec::ChangeDate);
            if (WellRange(c, kovra::DayOfDate(d))) {
                r.Write(wsn, 10, 0, 0, d);
                ++count;
            }
        }
    }
    r.Line(Fmt("Number Well Headers Changed = %d", count));
    r.Enable(true);
    r.Enable(true);
}

// ---- the project and the runs ----

const double kFrom = At(2024, 3, 10, 8, 0);
const double kThru = At(2024, 3, 20, 12, 0);
const double kDates[] = {0.0,
                         At(2024, 3, 9, 23, 0),
                         At(2024, 3, 10, 7, 0),
                         At(2024, 3, 12, 9, 0),
                         At(2024, 3, 15),
                         At(2024, 3, 20, 23, 0),
                         At(2024, 3, 22)};
constexpr std::int32_t kMissingWell = 999;

std::string g_listFile;
void ScanHeadersOfList(ScanContext& ctx) {
    LoadWellList(ctx, g_listFile, true);
}
void ScanHeadersOfAllWells(ScanContext& ctx) {
    LoadWellList(ctx, "", true);
}

// 30 wells (2, 4, .. 60) with dates around the range in every kind of data,
// two zones besides the tops zone, three logs and three streams; an item and a
// log without a project-wide entry and an item whose entry lies before the range.
class ScanTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        b.SetImportMode(true);
        std::mt19937 rng(4242);
        auto date = [&] { return kDates[rng() % std::size(kDates)]; };
        for (std::int32_t wsn = 2; wsn <= 60; wsn += 2) {
            b.AddWell(Header(wsn), date());
            wells_.push_back(wsn);
        }
        for (std::int32_t wsn : wells_) {
            b.SetDeviated(wsn, rng() % 2 == 0);
            if (rng() % 4) b.SetSurveyChangeDate(wsn, date());
            if (rng() % 4) b.SetLocationChangeDate(wsn, date());
            for (std::int32_t table : {5, 6})
                if (rng() % 3) b.SetDateChanged(wsn, table, 0, date());
        }
        b.AddZone(1, "TOPS");
        b.AddZone(5, "PORO");
        b.AddZone(7, "FLUIDS");
        const std::int32_t zoneOf[] = {1, 1, 1, 5, 5, 7};
        for (std::int32_t item = 1; item <= 6; ++item) {
            const std::int32_t zone = zoneOf[item - 1];
            b.AddZoneField(zone, item, 'Z', "Item" + std::to_string(item), "I");
            for (std::int32_t wsn : wells_)
                if (rng() % 3) {
                    kovra::ZoneValue v;
                    v.value = wsn + item / 10.0;
                    b.SetZoneValue(zone, item, wsn, v, date());
                }
            if (item == 2)
                b.SetDateChanged(0, zone == 1 ? 20 : 21, item, At(2024, 3, 1));
            else if (item != 5)
                b.SetDateChanged(0, zone == 1 ? 20 : 21, item, At(2024, 3, 12));
        }
        for (std::int32_t lsn = 1; lsn <= 3; ++lsn) {
            b.AddLog(lsn, "LOG" + std::to_string(lsn));
            for (std::int32_t wsn : wells_)
                if (rng() % 2) b.SetLogData(wsn, lsn, kovra::LogData{}, date());
            if (lsn != 2) b.SetDateChanged(0, 25, lsn, At(2024, 3, 12));
        }
        for (std::int32_t stream = 1; stream <= 3; ++stream) {
            b.AddProdStream(stream, "S" + std::to_string(stream));
            for (std::int32_t wsn : wells_)
                if (rng() % 2) b.SetProdChangeDate(wsn, stream, date());
        }
        b.Commit();
        b.Close();
    }

    struct Mode {
        const char* name;
        bool allWells;
        std::vector<std::int32_t> list;
    };
    // All wells; a list in WSN order; one out of it with a repeated well and a
    // well the project lacks.
    std::vector<Mode> Modes() const {
        std::vector<std::int32_t> ascending(wells_.begin() + 3, wells_.begin() + 25);
        ascending.push_back(kMissingWell);
        std::vector<std::int32_t> shuffled = wells_;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        shuffled.resize(20);
        shuffled.insert(shuffled.begin() + 5, kMissingWell);
        shuffled.insert(shuffled.begin() + 9, shuffled[2]);
        return {{"all wells", true, {}},
                {"list in WSN order", false, ascending},
                {"list out of WSN order", false, shuffled}};
    }

    // Runs the scan and the reference with an abort at poll k (0: none) and
    // compares their events and records; returns the polls of the scan.
    std::int64_t Compare(const Mode& mode, void (*scanFn)(ScanContext&),
                         void (*refFn)(Ref&, ScanContext&), std::int64_t k,
                         bool fromBanner = false) {
        SCOPED_TRACE(std::string(mode.name) + ", abort at poll " + std::to_string(k));
        TraceLog log;  // outlives the run, which closes the project through it
        ScanRun run(ini_);
        EXPECT_TRUE(run.opened);
        run.ctx.Log = &log;
        run.Range(kFrom, kThru);
        if (mode.allWells)
            run.AllWells();
        else
            run.List(mode.list);
        log.AbortAtPoll(k);
        const Lines records = run.Scan(scanFn);
        Ref ref(k);
        refFn(ref, run.ctx);
        Lines events = log.events;
        if (fromBanner) {
            // the header pass: from its banner on
            auto at = std::find(events.begin(), events.end(), "line ===> Scanning Well Headers");
            events.erase(events.begin(), at);
        }
        EXPECT_EQ(events, ref.events);
        EXPECT_EQ(records, ref.records);
        return log.PollCount();
    }

    // Every mode, without an abort and with one at several polls up to the last.
    void CompareEverywhere(void (*scanFn)(ScanContext&), void (*refFn)(Ref&, ScanContext&)) {
        for (const Mode& mode : Modes()) {
            const std::int64_t polls = Compare(mode, scanFn, refFn, 0);
            EXPECT_GT(polls, 0) << mode.name;
            for (std::int64_t k : {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, polls / 3,
                                   polls / 2, polls - 1, polls})
                if (k > 0) Compare(mode, scanFn, refFn, k);
        }
    }

    TempDir dir_;
    fs::path ini_ = dir_ / "p.ini";
    std::vector<std::int32_t> wells_;
};

const PatternRef kCasing{ScanCasing, "===> Scanning Casing Records", 5, 40,
                         "Number Casings Changed = %d", false};
const PatternRef kLiners{ScanLiners, "===> Scanning Liner Records", 6, 42,
                         "Number Liner Changed = %d", true};

TEST_F(ScanTraceTest, CasingAndLinersPollAndMoveTheBarAtEveryListedWell) {
    CompareEverywhere(ScanCasing, [](Ref& r, ScanContext& c) { RefPattern(r, c, kCasing); });
    CompareEverywhere(ScanLiners, [](Ref& r, ScanContext& c) { RefPattern(r, c, kLiners); });
}

TEST_F(ScanTraceTest, LocationsPollAndMoveTheBarAtEveryListedWell) {
    CompareEverywhere(ScanLocations, RefLocations);
}

TEST_F(ScanTraceTest, SurveysPollAndMoveTheBarAtEveryWellInBothModes) {
    CompareEverywhere(ScanDirSurveys, RefSurveys);
}

TEST_F(ScanTraceTest, MonthlyProductionPollsAtEveryWellAndStream) {
    CompareEverywhere(ScanMoProd, RefMoProd);
}

TEST_F(ScanTraceTest, TopsPollAtEveryWellOfEveryReadItem) {
    CompareEverywhere(ScanTops, RefTops);
}

TEST_F(ScanTraceTest, ZoneDataPollsAtEveryWellOfEveryReadItem) {
    CompareEverywhere(ScanZoneData, RefZoneData);
}

TEST_F(ScanTraceTest, LogsPollAtEveryWellOfEveryReadLog) {
    CompareEverywhere(ScanLogs, RefLogs);
}

TEST_F(ScanTraceTest, HeaderPassPollsAndMovesTheBarAtEveryListedWell) {
    // The list comes from a file, as a run gives it (the file keeps its order and
    // drops a repeat); the header pass's events start at its banner.
    for (const Mode& mode : Modes()) {
        std::vector<std::int32_t> list;
        for (std::int32_t w : mode.list)
            if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(w);
        const fs::path file = dir_ / "wells.lst";
        {
            std::ofstream f(file, std::ios::binary);
            for (std::int32_t w : list)
                f << w << "\r\n";
        }
        g_listFile = file.string();
        const Mode loaded{mode.name, mode.allWells, list};
        auto scanFn = mode.allWells ? ScanHeadersOfAllWells : ScanHeadersOfList;
        const std::int64_t polls = Compare(loaded, scanFn, RefHeaders, 0, true);
        EXPECT_GT(polls, 0) << mode.name;
        for (std::int64_t k : {std::int64_t{1}, polls / 2, polls})
            if (k > 0) Compare(loaded, scanFn, RefHeaders, k, true);
    }
}

}  // namespace
}  // namespace scan::testing
