// The date table population: fills the missing project-wide date entries of zone
// items (TableId::TopsItem for the tops zone, TableId::ZoneItem for other zones)
// and of logs (TableId::Log) with the latest change date over all wells, so that
// the tops, zone data and log scans can see data entered without them. Entries
// already set are left as they are.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_tables.h"
#include "kovradb_types.h"
#include "project_open.h"
#include "scan_context.h"
#include "scans_internal.h"

namespace scan {
namespace {

using detail::Format;
using detail::Held;
using detail::kItemListCapacity;

namespace TableId = kovra::TableId;

// True when a read or write of the project database has failed since the last
// report: the dates read since may be incomplete, so nothing more is stored.
bool DatabaseFailed() {
    return kovra::KOVRA_LastError(nullptr, 0, nullptr, 0) != kovra::KOVRA_DB_OK;
}

// One pass over the zones, each zone's items in their own transaction. False
// when a database error ended it (the error line is written).
bool PopulateZoneItems(ScanContext& ctx, const std::vector<std::int32_t>& wells,
                       std::vector<std::int32_t>& working, std::vector<std::int32_t>& zones,
                       std::vector<std::int32_t>& items) {
    const std::int32_t n = static_cast<std::int32_t>(wells.size());
    const std::int32_t z =
        Held(kovra::SVDBGetZoneList(kItemListCapacity, 0, zones.data()), zones.size());
    std::vector<char> zoneDef(kovra::ZoneDefRec::Size, 0);
    std::vector<char> fieldDef(kovra::ZoneFieldDefRec::Size, 0);
    std::vector<char> zdata(kovra::ZDataRec::Size, 0);

    for (std::int32_t k = 0; k < z; ++k) {
        if (ctx.AbortRequested()) break;
        const std::int32_t zone = zones[static_cast<std::size_t>(k)];
        const std::int32_t f =
            Held(kovra::SVDBGetZoneFieldList(zone, kItemListCapacity, items.data()), items.size());
        if (f == 0) continue;
        kovra::SVDBGetZoneDef(zone, zoneDef.data());
        const std::string zoneName =
            kovra::GetText(zoneDef.data(), kovra::ZoneDefRec::Name, kovra::ZoneDefRec::NameW);
        ctx.LogTiming(Format("===> ZONE: %s  %d Items", zoneName.c_str(), f));
        const std::int32_t table =
            zone == kovra::ZoneId::Tops ? TableId::TopsItem : TableId::ZoneItem;

        kovra::SVDBStartTransaction();
        if (ReportDatabaseError(ctx)) return false;  // no write lock: store nothing
        for (std::int32_t j = 0; j < f; ++j) {
            if (ctx.AbortRequested() || DatabaseFailed()) break;
            ctx.SetProgress(0, f, j);
            kovra::SVTransactionPause(j, 0);
            const std::int32_t item = items[static_cast<std::size_t>(j)];
            double latest = kovra::SVDBGetDateChanged(0, table, item);
            kovra::SVDBGetZoneFieldDef(zone, item, fieldDef.data());
            if (latest != 0) continue;  // the entry exists; it is never refreshed

            std::copy(wells.begin(), wells.end(), working.begin());
            const std::int32_t c = Held(
                kovra::SVDBFindWellsWithZoneItem(zone, item, -n, working.data()), working.size());
            if (c == 0) continue;
            ctx.LogTiming(Format("%d/%d %s - %s [%s] {%d}", j, f, zoneName.c_str(),
                                 kovra::GetText(fieldDef.data(), kovra::ZoneFieldDefRec::Name,
                                                kovra::ZoneFieldDefRec::NameW)
                                     .c_str(),
                                 kovra::GetText(fieldDef.data(), kovra::ZoneFieldDefRec::Short,
                                                kovra::ZoneFieldDefRec::ShortW)
                                     .c_str(),
                                 c));
            bool cutShort = false;
            for (std::int32_t i = 0; i < c; ++i) {
                if (ctx.AbortRequested()) {
                    cutShort = true;
                    break;
                }
                kovra::SVDBGetZData(zone, item, working[static_cast<std::size_t>(i)], zdata.data());
                const double date = kovra::GetFloat64(zdata.data(), kovra::ZDataRec::ChangeDate);
                if (date != 0 && date > latest) latest = date;
            }
            // An entry is never refreshed once stored, so a date taken from only part
            // of the wells would hide later changes for good: store none.
            if (latest != 0 && !cutShort && !DatabaseFailed())
                kovra::SVDBSetDateChanged(0, table, item, latest);
        }
        // The entries stored before a failed read are good; commit them.
        kovra::SVDBCommit(0);
        if (ReportDatabaseError(ctx)) return false;
    }
    return !ReportDatabaseError(ctx);  // a failed zone or item list
}

// The pass over the logs, all in one transaction.
void PopulateLogs(ScanContext& ctx, const std::vector<std::int32_t>& wells,
                  std::vector<std::int32_t>& lsns) {
    const std::int32_t count =
        Held(kovra::SVDBLogGetLSNList(kItemListCapacity, lsns.data()), lsns.size());
    std::vector<char> logDef(kovra::LogDefRec::Size, 0);

    kovra::SVDBStartTransaction();
    if (ReportDatabaseError(ctx)) return;
    for (std::int32_t j = 0; j < count; ++j) {
        if (ctx.AbortRequested() || DatabaseFailed()) break;
        ctx.SetProgress(0, count, j);
        kovra::SVTransactionPause(j, 0);
        const std::int32_t lsn = lsns[static_cast<std::size_t>(j)];
        double latest = kovra::SVDBGetDateChanged(0, TableId::Log, lsn);
        if (latest != 0) continue;
        kovra::SVDBLogGetDef(lsn, logDef.data());
        ctx.LogTiming(
            Format("%d/%d Log Name - %s", j, count,
                   kovra::GetText(logDef.data(), kovra::LogDefRec::Name, kovra::LogDefRec::NameW)
                       .c_str()));
        bool cutShort = false;
        for (const std::int32_t wsn : wells) {
            if (ctx.AbortRequested()) {
                cutShort = true;
                break;
            }
            const double date = kovra::SVDBLogGetChangeDate(wsn, lsn);
            if (date != 0 && date > latest) latest = date;
        }
        if (latest != 0 && !cutShort && !DatabaseFailed())
            kovra::SVDBSetDateChanged(0, TableId::Log, lsn, latest);
    }
    kovra::SVDBCommit(1);
    ReportDatabaseError(ctx);
}

}  // namespace

void PopulateDateTable(ScanContext& ctx, const std::string& projectIniFile) {
    ctx.TimingStart = ctx.Now();
    ctx.TimingLast = ctx.TimingStart;
    ctx.LogLine("===> Opening Project - ");
    ctx.LogLine(projectIniFile);

    if (OpenProject(ctx, projectIniFile)) {
        if (ctx.AbortRequested()) {
            CloseProject(ctx);
        } else {
            ctx.LogTiming("Project Opened");
            ctx.LogTiming("===> Get Well List (allwells)");
            const std::int32_t m = kovra::SVDBGetWSNCount(1);
            if (ReportDatabaseError(ctx)) {
                // nothing read, nothing stored
            } else if (m <= 0) {
                ctx.LogError("NO WELLS in Project");
            } else {
                std::vector<std::int32_t> wells(static_cast<std::size_t>(m), 0);
                const std::int32_t n = Held(kovra::SVDBGetWSNListC(wells.data()), wells.size());
                wells.resize(static_cast<std::size_t>(n));
                std::vector<std::int32_t> working(wells.size(), 0);
                ctx.LogTiming(Format("%d WSNs Retreived", n));

                std::vector<std::int32_t> zones(static_cast<std::size_t>(kItemListCapacity), 0);
                std::vector<std::int32_t> items(static_cast<std::size_t>(kItemListCapacity), 0);
                std::vector<std::int32_t> lsns(static_cast<std::size_t>(kItemListCapacity), 0);
                // The log pass runs after an aborted zone pass too: it finds the abort at
                // its first log and commits at once. After a database error it does not run.
                if (!ReportDatabaseError(ctx) &&
                    PopulateZoneItems(ctx, wells, working, zones, items))
                    PopulateLogs(ctx, wells, lsns);
                kovra::SVDBFlushDatasets();
            }
            CloseProject(ctx);
            ctx.LogTiming("Project Closed");
        }
    }
    ctx.SetProgress(0, 10, 0);
}

}  // namespace scan
