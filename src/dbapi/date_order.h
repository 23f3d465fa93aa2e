// The calendar order of date values, shared by the library's ranged reads and bulk
// queries and by the scans, so that both count a change in a range alike.
//
// A date value counts days since 1899-12-30 00:00. Its day is the whole part
// (truncated towards zero) and its time of day the magnitude of the fraction,
// whatever the sign: -1.5 is 1899-12-29 12:00, -1.0 is 1899-12-29 00:00 and
// -0.5 is 1899-12-30 12:00 (day 0). Before 1899-12-30 the numbers therefore run
// backwards within a day (-1.5 is later than -1.0), so date-times are compared
// by day first and then by time of day, never as plain numbers.
#pragma once

#include <cmath>

namespace kovra {

// The day of a date value: its whole part, truncated towards zero.
inline double DayOfDate(double value) {
    return std::trunc(value);
}

// The time of day of a date value as a fraction of a day (0 <= t < 1).
inline double TimeOfDayOf(double value) {
    const double day = std::trunc(value);
    return std::isfinite(value) ? std::fabs(value - day) : 0.0;
}

// The date value of a day (a whole number) at a time of day (0 <= t < 1): the
// fraction goes away from zero, so that the day stays the whole part.
inline double DateTimeValue(double day, double timeOfDay) {
    return day < 0 ? day - timeOfDay : day + timeOfDay;
}

// A number that orders date values as the calendar does: the day plus the time of
// day. Exact for every finite value (its magnitude never exceeds the value's).
inline double CalendarKey(double value) {
    return DayOfDate(value) + TimeOfDayOf(value);
}

// -1, 0 or 1 as date-time a lies before, at or after b in calendar order (0 when
// either is NaN).
inline int CompareDateTimes(double a, double b) {
    const double ka = CalendarKey(a), kb = CalendarKey(b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// True when a value is "no date": its day is 0 (0 itself, and any value whose
// whole part is 0, such as -0.5 or 0.5, counts as day 0).
inline bool IsDayZero(double value) {
    return DayOfDate(value) == 0;
}

// The in-range rule of the scans: the value's day (midnight of it) lies in
// calendar order at or after fromDate and at or before thruDate, the bounds taken
// with their times of day. False when any of them is NaN.
inline bool DayInRange(double value, double fromDate, double thruDate) {
    if (std::isnan(value) || std::isnan(fromDate) || std::isnan(thruDate)) return false;
    const double day = DayOfDate(value);
    return day >= CalendarKey(fromDate) && day <= CalendarKey(thruDate);
}

}  // namespace kovra
