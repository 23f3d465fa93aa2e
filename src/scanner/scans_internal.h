// Helpers shared by the data type scans and the date table population: line
// formatting, whole-day date arithmetic and the fixed list capacities.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "date_order.h"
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

// ---- the well loops ----
//
// Every well loop of the scans goes over the positions of its list one by one,
// polling the abort (and, where its scan says so, moving the progress bar) at each
// position, as a loop that read each well would. The dates come from ranged reads
// instead: a Hit says which position of the list has a change, so the loop makes
// no database read per well.

// A change found at a position of a well list; group is the stream of monthly
// production (0 elsewhere).
struct Hit {
    std::int32_t pos;
    std::int32_t group;
    double date;
};

// Finds the positions of changes (ascending WSN) in a list of wells. A list in
// ascending order is merged with the changes; another is looked up through an
// index built on first use. A well listed twice is found at both positions.
class WellPositions {
  public:
    WellPositions(const std::int32_t* wells, std::int32_t count)
        : wells_(wells), count_(std::max<std::int32_t>(count, 0)),
          ascending_(std::is_sorted(wells, wells + count_)) {}

    // Appends a Hit for each position whose well has one of the changes, with the
    // given group; the hits of one call come in position order.
    void Find(const std::vector<kovra::WellDate>& changes, std::int32_t group,
              std::vector<Hit>& out) const {
        if (changes.empty() || count_ == 0) return;
        if (ascending_) {
            const std::int32_t* from = wells_;
            const std::int32_t* end = wells_ + count_;
            for (const kovra::WellDate& c : changes) {
                from = std::lower_bound(from, end, c.wsn);
                for (; from != end && *from == c.wsn; ++from)
                    out.push_back({static_cast<std::int32_t>(from - wells_), group, c.date});
                if (from == end) break;
            }
            return;
        }
        if (index_.empty()) {
            index_.reserve(static_cast<std::size_t>(count_));
            for (std::int32_t i = 0; i < count_; ++i)
                index_.emplace_back(wells_[i], i);
            std::sort(index_.begin(), index_.end());
        }
        const std::size_t first = out.size();
        auto at = index_.begin();
        for (const kovra::WellDate& c : changes) {
            at = std::lower_bound(at, index_.end(), std::pair<std::int32_t, std::int32_t>(c.wsn, 0));
            for (; at != index_.end() && at->first == c.wsn; ++at)
                out.push_back({at->second, group, c.date});
            if (at == index_.end()) break;
        }
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                  [](const Hit& a, const Hit& b) { return a.pos < b.pos; });
    }

  private:
    const std::int32_t* wells_;
    std::int32_t count_;
    bool ascending_;
    mutable std::vector<std::pair<std::int32_t, std::int32_t>> index_;  // (WSN, position)
};

// No progress bar in a well loop (any negative maximum means none).
inline constexpr std::int32_t kNoProgress = -1;

// The well loop "for i from 0 to count - 1: if AbortRequested, leave the loop;
// SetProgress(0, progressMax, i) (unless kNoProgress); the pass's work". The hits
// (position order) are taken from hitsAt(), called once after the first poll found
// no abort, so that a loop that ends at its first poll reads nothing; found(hit)
// is the work of a pass whose position has a change. Returns false when the loop
// was left at an abort.
template <class HitsAt, class Found>
bool WalkWells(ScanContext& ctx, std::int32_t count, std::int32_t progressMax, HitsAt hitsAt,
               Found found) {
    if (count <= 0) return true;
    if (ctx.AbortRequested()) return false;
    const std::vector<Hit>& hits = hitsAt();
    auto next = hits.begin();
    const auto end = hits.end();
    for (std::int32_t i = 0;;) {
        if (progressMax != kNoProgress) ctx.SetProgress(0, progressMax, i);
        for (; next != end && next->pos == i; ++next)
            found(*next);
        if (++i >= count) return true;
        // The positions before the next hit only poll and step the bar: in bulk.
        const std::int32_t quietEnd =
            next != end && next->pos >= i && next->pos < count ? next->pos : count;
        if (quietEnd > i) {
            if (ctx.QuietPositions(i, quietEnd, progressMax, 0) < quietEnd) return false;
            if ((i = quietEnd) >= count) return true;
        }
        if (ctx.AbortRequested()) return false;
    }
}

// The same loop with an inner loop per well over `groups` streams: "for each well
// i: if AbortRequested, leave; SetProgress(0, progressMax, i); for each stream j
// from 0 to groups - 1: if AbortRequested, leave the inner loop; the pass's work".
// The hits come in position order and, within a position, in group order. After
// an abort in the inner loop the outer loop's next poll ends it.
template <class Found>
bool WalkWellsAndGroups(ScanContext& ctx, std::int32_t count, std::int32_t progressMax,
                        std::int32_t groups, const std::vector<Hit>& hits, Found found) {
    auto next = hits.begin();
    const auto end = hits.end();
    for (std::int32_t i = 0; i < count; ++i) {
        // The wells before the next hit only poll and step the bar: in bulk.
        const std::int32_t quietEnd =
            next != end && next->pos >= i && next->pos < count ? next->pos : count;
        if (quietEnd > i) {
            if (ctx.QuietPositions(i, quietEnd, progressMax, groups) < quietEnd) return false;
            if ((i = quietEnd) >= count) return true;
        }
        if (ctx.AbortRequested()) return false;
        ctx.SetProgress(0, progressMax, i);
        for (std::int32_t j = 0; j < groups; ++j) {
            if (ctx.AbortRequested()) break;
            for (; next != end && next->pos == i && next->group == j; ++next)
                found(*next);
        }
        // hits of this well left by an abort of the inner loop are not taken
        while (next != end && next->pos == i)
            ++next;
    }
    return true;
}

// The whole-day bounds of the zone and log scans: a date is in range when it is not
// a day-0 value and its day lies between the from-day and the thru-day, both
// included.
struct DayRange {
    double fromDay;
    double thruDay;
    explicit DayRange(const ScanContext& ctx)
        : fromDay(WholeDay(ctx.FromDate)), thruDay(WholeDay(ctx.ThruDate)) {}
    bool Contains(double date) const {
        return !kovra::IsDayZero(date) && kovra::DayInRange(date, fromDay, thruDay);
    }
    // True when a project-wide entry lets the scan skip its item or log: no date,
    // or a day before the from-day.
    bool SkipsEntry(double entry) const {
        return kovra::IsDayZero(entry) || WholeDay(entry) < fromDay;
    }
};

}  // namespace scan::detail
