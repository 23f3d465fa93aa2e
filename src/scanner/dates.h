// Date values and their texts.
//
// A date value is a double counting days since 1899-12-30 00:00; the fraction is
// the time of day. Negative values count back from that day with the time of day
// taken from the absolute fraction (-1.25 is 1899-12-29 06:00). The day of a value
// is always its whole part; the time of day is rounded to whole milliseconds but
// never past 23:59:59.999, so 0.99999999999 reads as 23:59:59.999 of its own day,
// never as the next midnight.
//
// Texts come in fixed forms ("DD-MMM-YYYY", "MMM DD, YYYY", "YYYYMMDD",
// "HH:NN:SS", "HH:NN:SS:ZZZ") and in the user's forms: the short date pattern with
// its year widened to four digits and the long time pattern without time zone.
// A Locale supplies the user's patterns and names; EnglishLocale is the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace scan {

// Calendar parts of a date value.
struct DateParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Msec = 0;
};

inline constexpr double kMsecsPerDay = 86400000.0;

// True when y-m-d is a day of the proleptic Gregorian calendar with 1 <= y <= 9999.
bool IsValidDate(int year, int month, int day);
// The date value of y-m-d at midnight; false (and *value untouched) for an invalid day.
bool TryEncodeDate(int year, int month, int day, double* value);
// As TryEncodeDate; an invalid day gives 0.
double EncodeDate(int year, int month, int day);
// The fraction of a day of h:n:s.ms (each in range; not checked).
double EncodeTime(int hour, int minute, int second, int msec);
// The calendar parts of a date value.
DateParts DecodeDateTime(double value);
// The whole-day part, truncated towards zero (as the scans compare change dates).
double WholeDays(double value);
// The local wall-clock date-time now.
double NowLocal();
// The date value of a time point given as seconds and milliseconds since the Unix
// epoch, in local time (as NowLocal uses it); exposed for tests.
double LocalDateTimeFromUnix(std::int64_t seconds, int msec);

// The user's date and time conventions. Patterns use these tokens (others are
// kept as literal text; text in single quotes is literal, '' is a quote):
//   d dd ddd dddd   day, two-digit day, short and long day name
//   M MM MMM MMMM   month, two-digit month, short and long month name
//   yy yyyy         two- and four-digit year
//   h hh H HH       hour (12-hour with AP/ap present, else 24-hour); H HH always 24-hour
//   m mm s ss z zzz minute, second, millisecond
//   AP ap A a       AM/PM marker
//   t               time zone (dropped from the long time)
class Locale {
  public:
    virtual ~Locale() = default;
    // month 1..12
    virtual std::string ShortMonthName(int month) const = 0;
    virtual std::string LongMonthName(int month) const = 0;
    // dayOfWeek 1..7, Monday = 1
    virtual std::string ShortDayName(int dayOfWeek) const = 0;
    virtual std::string LongDayName(int dayOfWeek) const = 0;
    virtual std::string AmText() const = 0;
    virtual std::string PmText() const = 0;
    // The locale's own patterns; the formatting below widens the year and drops the zone.
    virtual std::string ShortDatePattern() const = 0;
    virtual std::string LongTimePattern() const = 0;
};

// English names; short date "M/d/yy" (shown with four-digit year), long time "h:mm:ss AP".
class EnglishLocale : public Locale {
  public:
    EnglishLocale() = default;
    EnglishLocale(std::string shortDatePattern, std::string longTimePattern)
        : shortDate_(std::move(shortDatePattern)), longTime_(std::move(longTimePattern)) {}
    std::string ShortMonthName(int month) const override;
    std::string LongMonthName(int month) const override;
    std::string ShortDayName(int dayOfWeek) const override;
    std::string LongDayName(int dayOfWeek) const override;
    std::string AmText() const override { return "AM"; }
    std::string PmText() const override { return "PM"; }
    std::string ShortDatePattern() const override { return shortDate_; }
    std::string LongTimePattern() const override { return longTime_; }

  private:
    std::string shortDate_ = "M/d/yy";
    std::string longTime_ = "h:mm:ss AP";
};

// The English locale used where no other is given.
const Locale& DefaultLocale();
// locale when not null, else DefaultLocale().
inline const Locale& LocaleOrDefault(const Locale* locale) {
    return locale ? *locale : DefaultLocale();
}

// A pattern's year widened to four digits: every "yy" token that is not "yyyy" becomes "yyyy".
std::string WidenYear(const std::string& pattern);
// A pattern without its time zone token(s), the brackets that enclose a zone
// ("H:mm:ss (t)") and the blanks that joined them.
std::string StripTimeZone(const std::string& pattern);
// The date separator of a short date pattern: the first whole character (a UTF-8
// sequence, or one byte of an 8-bit code page) of the literal text between two
// numeric fields (d, dd, M, MM, yy, yyyy), skipping Unicode format marks such as the
// right-to-left mark and, where the text holds more, blanks; "/" when no two numeric
// fields stand next to each other ("d MMM yyyy").
std::string DateSeparator(const std::string& shortDatePattern);
// The date value formatted by pattern (tokens above).
std::string FormatPattern(double value, const std::string& pattern, const Locale& locale);

// "DD-MMM-YYYY", e.g. "07-Feb-2006".
std::string FormatDdMmmYyyy(double value, const Locale& locale);
// "MMM DD, YYYY", e.g. "Feb 07, 2006".
std::string FormatMmmDdYyyy(double value, const Locale& locale);
// "YYYYMMDD", e.g. "20060207".
std::string FormatYyyymmdd(double value);
// "HH:NN:SS" of the time of day (a span of 24 hours or more shows its hours modulo 24).
std::string FormatHhNnSs(double value);
// "HH:NN:SS:ZZZ", milliseconds after a third colon.
std::string FormatHhNnSsZzz(double value);
// The user's short date (four-digit year).
std::string FormatShortDate(double value, const Locale& locale);
// The user's long time (no time zone).
std::string FormatLongTime(double value, const Locale& locale);
// Short date, a blank and the long time; the time is left out when it is exactly midnight.
std::string FormatDateTime(double value, const Locale& locale);

// Reads a date written in the user's short date format (the date part only; the
// result is at midnight). Day and month numbers take one or two digits; month names
// match without regard to case; a year of one or two digits is placed in the
// hundred years around currentYear (from currentYear - 50), three or four digits are
// taken as they are. Leading and trailing blanks are allowed. False when the text
// does not match the pattern or names no valid day.
bool ParseShortDate(const std::string& text, const Locale& locale, int currentYear, double* value);

}  // namespace scan
