// Helpers shared by the data type scans and the date table population: line
// formatting, whole-day date arithmetic and the fixed list capacities.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dates.h"
#include "kovradb.h"
#include "scan_context.h"

namespace scan::detail {

// Capacities of the item, zone and LSN lists, and of the production stream list.
inline constexpr std::int32_t kItemListCapacity = 50000;
inline constexpr std::int32_t kStreamListCapacity = 100000;

// printf-style formatting into a std::string.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline std::string
Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        std::vsnprintf(text.data(), text.size() + 1, format, copy);
    }
    va_end(copy);
    return text;
}

// A date value cut to its whole day (the time of day dropped).
inline double WholeDay(double date) {
    return WholeDays(date);
}

// A count returned by the library, cut to what the list that received it holds.
inline std::int32_t Held(std::int32_t count, std::size_t capacity) {
    if (count <= 0) return 0;
    return static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(count), capacity));
}

// The number of wells of WellList that the scans may read: WellCount, never more
// than the list holds.
inline std::int32_t ListedWells(const ScanContext& ctx) {
    return Held(ctx.WellCount, ctx.WellList.size());
}

// Frees a list's memory (a vector's clear() keeps its capacity).
inline void Release(std::vector<std::int32_t>& list) {
    std::vector<std::int32_t>().swap(list);
}

// The whole-day bounds of the zone and log scans: a date is in range when it is not
// 0 and its whole day lies between the from-day and the thru-day, both included.
// Calls found(i, date) for each position i of the first `count` wells, in their
// order, whose well has one of the changes (ascending WSN, one per well); a well
// listed twice is found twice. Polls the abort before each one found (and, for
// wells not in ascending order, before each well) and stops at a True; returns
// false then.
template <class Found>
bool TakeInWellOrder(ScanContext& ctx, const std::int32_t* wells, std::int32_t count,
                     bool ascending, const std::vector<kovra::WellDate>& changes,
                     Found found) {
    if (changes.empty() || count <= 0) return true;
    if (ascending) {
        const std::int32_t* from = wells;
        const std::int32_t* end = wells + count;
        for (const kovra::WellDate& c : changes) {
            from = std::lower_bound(from, end, c.wsn);
            for (; from != end && *from == c.wsn; ++from) {
                if (ctx.AbortRequested()) return false;
                found(static_cast<std::int32_t>(from - wells), c.date);
            }
            if (from == end) break;
        }
        return true;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (ctx.AbortRequested()) return false;
        const auto at = std::lower_bound(
            changes.begin(), changes.end(), wells[i],
            [](const kovra::WellDate& c, std::int32_t wsn) { return c.wsn < wsn; });
        if (at != changes.end() && at->wsn == wells[i]) found(i, at->date);
    }
    return true;
}

// The same over several groups of changes (one per stream, in stream order):
// for each position i of the wells, in their order, found(i, g, date) for each
// group g that has a change of the well, in group order. Polls as above.
template <class Found>
bool TakeInWellOrder(ScanContext& ctx, const std::int32_t* wells, std::int32_t count,
                     bool ascending, const std::vector<std::vector<kovra::WellDate>>& groups,
                     Found found) {
    struct Entry {
        std::int32_t wsn;
        std::int32_t group;
        double date;
    };
    std::vector<Entry> all;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const kovra::WellDate& c : groups[g])
            all.push_back({c.wsn, static_cast<std::int32_t>(g), c.date});
    if (all.empty() || count <= 0) return true;
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        return a.wsn != b.wsn ? a.wsn < b.wsn : a.group < b.group;
    });
    auto byWsn = [](const Entry& e, std::int32_t wsn) { return e.wsn < wsn; };
    // the well's entries, one per group, in group order
    using EntryAt = typename std::vector<Entry>::const_iterator;
    auto emit = [&](std::int32_t i, EntryAt at) {
        for (; at != all.end() && at->wsn == wells[i]; ++at) {
            if (ctx.AbortRequested()) return false;
            found(i, at->group, at->date);
        }
        return true;
    };
    if (ascending) {
        const std::int32_t* from = wells;
        const std::int32_t* end = wells + count;
        for (auto at = all.begin(); at != all.end();) {
            const std::int32_t wsn = at->wsn;
            from = std::lower_bound(from, end, wsn);
            for (; from != end && *from == wsn; ++from)
                if (!emit(static_cast<std::int32_t>(from - wells), at)) return false;
            if (from == end) break;
            while (at != all.end() && at->wsn == wsn)
                ++at;
        }
        return true;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (ctx.AbortRequested()) return false;
        const auto at = std::lower_bound(all.begin(), all.end(), wells[i], byWsn);
        if (!emit(i, at)) return false;
    }
    return true;
}

struct DayRange {
    double fromDay;
    double thruDay;
    explicit DayRange(const ScanContext& ctx)
        : fromDay(WholeDay(ctx.FromDate)), thruDay(WholeDay(ctx.ThruDate)) {}
    bool Contains(double date) const {
        if (date == 0) return false;
        const double day = WholeDay(date);
        return day >= fromDay && day <= thruDay;
    }
    // True when a project-wide entry lets the scan skip its item or log.
    bool SkipsEntry(double entry) const { return entry == 0 || WholeDay(entry) < fromDay; }
};

}  // namespace scan::detail
