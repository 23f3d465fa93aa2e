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
