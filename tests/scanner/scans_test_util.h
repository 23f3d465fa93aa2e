// Test helpers of the data type scans and the date table population: a run log
// that also records the progress bar and ABORT button calls, and a harness that
// runs one scan on an open project with its change file open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kovradb.h"
#include "plain_runlog.h"
#include "project_open.h"
#include "scan_context.h"
#include "scan_fixture.h"
#include "svcutil.h"
#include "test_store.h"

namespace scan::testing {

// A date value of a civil date and time of day.
inline double At(int year, int month, int day, int hour = 0, int minute = 0) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, 0, 0);
}

// A plain run log that also keeps every progress and ABORT button call in order,
// as "progress MIN MAX POS", "abort on" and "abort off".
class RecordingLog : public PlainRunLog {
  public:
    void SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) override {
        PlainRunLog::SetProgress(minimum, maximum, position);
        char text[64];
        std::snprintf(text, sizeof text, "progress %d %d %d", minimum, maximum, position);
        events.push_back(text);
    }
    void EnableAbort(bool enabled) override {
        PlainRunLog::EnableAbort(enabled);
        events.push_back(enabled ? "abort on" : "abort off");
    }
    std::vector<std::string> events;
};

// "progress 0 MAX i" for i = 0 .. count-1.
inline std::vector<std::string> ProgressRun(std::int32_t maximum, std::int32_t count) {
    std::vector<std::string> v;
    for (std::int32_t i = 0; i < count; ++i)
        v.push_back("progress 0 " + std::to_string(maximum) + " " + std::to_string(i));
    return v;
}

inline std::vector<std::string> Concat(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Opens a project as the driver does and runs single scans on it with the change
// file open, under a fixed clock. The log holds only the scan's own lines.
class ScanRun {
  public:
    explicit ScanRun(const fs::path& iniFile) {
        ctx.Log = &log;
        ctx.RunErrorCount = &runErrorCount;
        ctx.Clock = [] { return FixedNow(); };
        ctx.TimingStart = ctx.TimingLast = FixedNow();
        rovaz_test::PointIniAtTestStore(iniFile);
        opened = OpenProject(ctx, iniFile.string());
        log.ClearLines();
    }
    ~ScanRun() {
        if (opened) CloseProject(ctx);
    }
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    void Range(double fromDate, double thruDate) {
        ctx.FromDate = fromDate;
        ctx.ThruDate = thruDate;
    }
    // All wells of the project, as the well list step loads them.
    void AllWells() {
        const std::int32_t m = kovra::SVDBGetWSNCount(1);
        ctx.WellList.assign(static_cast<std::size_t>(m > 0 ? m : 0), 0);
        ctx.WellCount = m > 0 ? kovra::SVDBGetWSNListC(ctx.WellList.data()) : 0;
        ctx.AllWellsMode = true;
    }
    // A WSN list.
    void List(const std::vector<std::int32_t>& wells) {
        ctx.WellList = wells;
        ctx.WellCount = static_cast<std::int32_t>(wells.size());
        ctx.AllWellsMode = false;
    }
    // Runs one scan with a fresh change file; returns the change file's lines.
    std::vector<std::string> Scan(void (*scanFn)(ScanContext&)) {
        ctx.ChangeFileHandle = svc::COPENASCIIFILE(ctx.ChangeFileName.c_str(), 1);
        EXPECT_NE(ctx.ChangeFileHandle, 0);
        scanFn(ctx);
        svc::CCLOSEASCIIFILE(ctx.ChangeFileHandle);
        ctx.ChangeFileHandle = 0;
        return ReadLines(ctx.ChangeFileName);
    }
    void Reset() {
        log.ClearLines();
        log.ClearAbort();
        log.AbortAtPoll(0);
        log.events.clear();
        ctx.ChangeCount = 0;
        ctx.TypeCounts = {};
    }

    CwdGuard cwd;
    LibraryScope library;
    RecordingLog log;
    ScanContext ctx;
    std::int32_t runErrorCount = 0;
    bool opened = false;
};

}  // namespace scan::testing
