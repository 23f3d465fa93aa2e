// Date values: calendar conversions, fixed and user formats, pattern handling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "date_order.h"
#include "dates.h"

namespace scan {
namespace {

struct DayCase {
    int y, m, d;
    double value;
};

TEST(DateValues, CalendarDaysConvertBothWays) {
    const DayCase cases[] = {
        {1899, 12, 30, 0},       {1899, 12, 31, 1},   {1900, 1, 1, 2},      {1899, 12, 29, -1},
        {1900, 3, 1, 61},        {2000, 1, 1, 36526}, {2006, 2, 7, 38755},  {2026, 12, 14, 46370},
        {9999, 12, 31, 2958465}, {1, 1, 1, -693593},  {2000, 2, 29, 36585}, {2100, 3, 1, 73110},
    };
    for (const DayCase& c : cases) {
        double v = -1e9;
        ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, &v)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(v, c.value) << c.y << "-" << c.m << "-" << c.d;
        const DateParts p = DecodeDateTime(c.value);
        EXPECT_EQ(p.Year, c.y);
        EXPECT_EQ(p.Month, c.m);
        EXPECT_EQ(p.Day, c.d);
        EXPECT_EQ(p.Hour + p.Minute + p.Second + p.Msec, 0);
    }
}

TEST(DateValues, InvalidDaysAreRefused) {
    const int bad[][3] = {{2006, 2, 29}, {1900, 2, 29}, {2001, 13, 1}, {2001, 0, 1},
                          {2001, 4, 31}, {2001, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const auto& b : bad) {
        double v = 123;
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], &v)) << b[0] << "-" << b[1] << "-" << b[2];
        EXPECT_EQ(v, 123);
        EXPECT_EQ(EncodeDate(b[0], b[1], b[2]), 0);
    }
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
}

TEST(DateValues, TimeOfDayRoundsToMilliseconds) {
    const double d = EncodeDate(2006, 2, 7);
    DateParts p = DecodeDateTime(d + EncodeTime(14, 30, 5, 250));
    EXPECT_EQ(p.Day, 7);
    EXPECT_EQ(p.Hour, 14);
    EXPECT_EQ(p.Minute, 30);
    EXPECT_EQ(p.Second, 5);
    EXPECT_EQ(p.Msec, 250);
    // the date pickers' design times
    p = DecodeDateTime(d + 0.48338778936);
    EXPECT_EQ(p.Day, 7);
    EXPECT_EQ(p.Hour, 11);
    EXPECT_EQ(p.Minute, 36);
    EXPECT_EQ(p.Second, 4);
    EXPECT_EQ(p.Msec, 705);
    EXPECT_EQ(FormatHhNnSsZzz(d + 0.48338778936), "11:36:04:705");
    EXPECT_EQ(FormatHhNnSsZzz(d + 0.48355574074), "11:36:19:216");
}

TEST(DateValues, TheDayIsTheWholePartEvenInTheLastInstant) {
    // Rounding to milliseconds must not carry a value into the next day: the scans
    // compare the whole part, and the change line must show the day they compared.
    struct Case {
        double value;
        const char* yyyymmdd;
        const char* time;   // HH:NN:SS:ZZZ
        const char* shown;  // FormatDateTime, English
    };
    const double mar11 = EncodeDate(2024, 3, 11);  // 45362
    const Case cases[] = {
        {45362.999999999, "20240311", "23:59:59:999", "3/11/2024 11:59:59 PM"},
        {mar11 + 0.99999999999, "20240311", "23:59:59:999", "3/11/2024 11:59:59 PM"},
        {std::nextafter(mar11 + 1, 0.0), "20240311", "23:59:59:999", "3/11/2024 11:59:59 PM"},
        {mar11 + EncodeTime(23, 59, 59, 999), "20240311", "23:59:59:999", "3/11/2024 11:59:59 PM"},
        {mar11 + EncodeTime(23, 59, 59, 998) + 0.4 / kMsecsPerDay, "20240311", "23:59:59:998",
         "3/11/2024 11:59:59 PM"},
        {mar11 + 1, "20240312", "00:00:00:000", "3/12/2024"},
        {mar11 + 0.1 / kMsecsPerDay, "20240311", "00:00:00:000", "3/11/2024"},
        // before 1899-12-30 the whole part counts back: -1.9999999999 is the 29th
        {-1.9999999999, "18991229", "23:59:59:999", "12/29/1899 11:59:59 PM"},
    };
    const EnglishLocale en;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yyyymmdd);
        EXPECT_EQ(FormatYyyymmdd(c.value), c.yyyymmdd);
        EXPECT_EQ(FormatHhNnSsZzz(c.value), c.time);
        EXPECT_EQ(FormatDateTime(c.value, en), c.shown);
        const DateParts p = DecodeDateTime(c.value);
        EXPECT_EQ(EncodeDate(p.Year, p.Month, p.Day), WholeDays(c.value));
    }
}

TEST(DateValues, NegativeValuesCountBackWithPositiveTimeOfDay) {
    const DateParts p = DecodeDateTime(-1.25);
    EXPECT_EQ(p.Year, 1899);
    EXPECT_EQ(p.Month, 12);
    EXPECT_EQ(p.Day, 29);
    EXPECT_EQ(p.Hour, 6);
    EXPECT_EQ(WholeDays(-1.25), -1);
    EXPECT_EQ(WholeDays(38755.99), 38755);
}

// Calendar order before 1899-12-30: the day first, then the time of day, which
// runs the other way from the numbers there.
TEST(DateValues, DateTimesCompareInCalendarOrder) {
    struct Case {
        double value;
        const char* shown;  // "DD-MMM-YYYY HH:NN:SS"
        double day, timeOfDay;
    };
    const Case cases[] = {
        {-10.25, "20-Dec-1899 06:00:00", -10, 0.25},
        {-1.5, "29-Dec-1899 12:00:00", -1, 0.5},
        {-1.0, "29-Dec-1899 00:00:00", -1, 0.0},
        {-0.5, "30-Dec-1899 12:00:00", 0, 0.5},
        {0.0, "30-Dec-1899 00:00:00", 0, 0.0},
        {1.25, "31-Dec-1899 06:00:00", 1, 0.25},
    };
    const EnglishLocale en;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatDdMmmYyyy(c.value, en) + " " + FormatHhNnSs(c.value), c.shown);
        EXPECT_EQ(kovra::DayOfDate(c.value), c.day);
        EXPECT_EQ(kovra::TimeOfDayOf(c.value), c.timeOfDay);
        // the day and the time of day give the value back
        EXPECT_EQ(kovra::DateTimeValue(c.day, c.timeOfDay), c.day == 0 ? std::fabs(c.value)
                                                                       : c.value);
    }
    // the cases are listed in calendar order, -0.5 and 0.5 being one instant
    EXPECT_LT(kovra::CompareDateTimes(-10.25, -1.0), 0);
    EXPECT_LT(kovra::CompareDateTimes(-1.0, -1.5), 0);
    EXPECT_LT(kovra::CompareDateTimes(-1.5, 0.0), 0);
    EXPECT_LT(kovra::CompareDateTimes(0.0, -0.5), 0);
    EXPECT_EQ(kovra::CompareDateTimes(-0.5, 0.5), 0);
    EXPECT_LT(kovra::CompareDateTimes(0.5, 1.25), 0);
    // a day against bounds with times of day
    EXPECT_TRUE(kovra::DayInRange(-1.5, -1.0, -1.0));
    EXPECT_FALSE(kovra::DayInRange(-1.0, -1.5, 0.0));  // the 29th began before 12:00
    EXPECT_TRUE(kovra::DayInRange(-1.75, -2.0, -1.5));
    EXPECT_FALSE(kovra::DayInRange(-10.25, -10.25, -1.0));
    EXPECT_TRUE(kovra::DayInRange(-10.25, -10.0, -10.0));
    EXPECT_FALSE(kovra::DayInRange(std::nan(""), -10.0, 10.0));
    EXPECT_TRUE(kovra::IsDayZero(-0.5));
    EXPECT_TRUE(kovra::IsDayZero(0.75));
    EXPECT_FALSE(kovra::IsDayZero(-1.0));
}

TEST(DateValues, NonFiniteAndHugeValuesReadAsNoDate) {
    EXPECT_EQ(FormatYyyymmdd(1e30), "18991230");
    EXPECT_EQ(FormatYyyymmdd(std::numeric_limits<double>::quiet_NaN()), "18991230");
    EXPECT_EQ(FormatHhNnSs(std::numeric_limits<double>::infinity()), "00:00:00");
}

TEST(DateValues, LocalTimeFromUnixSeconds) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(LocalDateTimeFromUnix(0, 0), 25569);
    EXPECT_DOUBLE_EQ(LocalDateTimeFromUnix(86400 + 43200, 500), 25570.5 + 500 / kMsecsPerDay);
    EXPECT_EQ(FormatYyyymmdd(LocalDateTimeFromUnix(1139322600, 0)), "20060207");  // 14:30 UTC
    EXPECT_EQ(FormatHhNnSs(LocalDateTimeFromUnix(1139322600, 0)), "14:30:00");
    setenv("TZ", "EST5", 1);
    tzset();
    EXPECT_EQ(FormatHhNnSs(LocalDateTimeFromUnix(1139322600, 0)), "09:30:00");
    const double now = NowLocal();
    EXPECT_NEAR(now, LocalDateTimeFromUnix(std::time(nullptr), 0), 5.0 / 86400);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DateTexts, FixedFormats) {
    const EnglishLocale en;
    const double v = EncodeDate(2006, 2, 7) + EncodeTime(14, 30, 0, 0);
    EXPECT_EQ(FormatDdMmmYyyy(v, en), "07-Feb-2006");
    EXPECT_EQ(FormatMmmDdYyyy(v, en), "Feb 07, 2006");
    EXPECT_EQ(FormatYyyymmdd(v), "20060207");
    EXPECT_EQ(FormatHhNnSs(v), "14:30:00");
    EXPECT_EQ(FormatHhNnSsZzz(v + EncodeTime(0, 0, 1, 7)), "14:30:01:007");
    EXPECT_EQ(FormatYyyymmdd(EncodeDate(99, 1, 2)), "00990102");
    EXPECT_EQ(FormatDdMmmYyyy(EncodeDate(2024, 12, 31), en), "31-Dec-2024");
    EXPECT_EQ(FormatMmmDdYyyy(EncodeDate(2024, 5, 1), en), "May 01, 2024");
}

TEST(DateTexts, TimeSpansShowHoursModulo24) {
    EXPECT_EQ(FormatHhNnSs(1 + EncodeTime(2, 3, 4, 0)), "02:03:04");
    EXPECT_EQ(FormatHhNnSs(EncodeTime(23, 59, 59, 999)), "23:59:59");
    EXPECT_EQ(FormatHhNnSsZzz(3 + EncodeTime(0, 0, 0, 1)), "00:00:00:001");
}

TEST(DateTexts, UserShortDateAndLongTime) {
    const EnglishLocale en;
    const double d = EncodeDate(2006, 2, 7);
    EXPECT_EQ(FormatShortDate(d, en), "2/7/2006");
    EXPECT_EQ(FormatLongTime(d + EncodeTime(14, 30, 9, 0), en), "2:30:09 PM");
    EXPECT_EQ(FormatLongTime(d + EncodeTime(0, 5, 0, 0), en), "12:05:00 AM");
    EXPECT_EQ(FormatLongTime(d + EncodeTime(12, 0, 0, 0), en), "12:00:00 PM");
    EXPECT_EQ(FormatDateTime(d + EncodeTime(14, 30, 9, 0), en), "2/7/2006 2:30:09 PM");
    EXPECT_EQ(FormatDateTime(d, en), "2/7/2006");  // midnight shows no time

    struct Case {
        const char* datePattern;
        const char* timePattern;
        const char* expected;
    };
    const Case cases[] = {
        {"dd.MM.yy", "HH:mm:ss t", "07.02.2006 14:30:09"},
        {"yyyy-MM-dd", "HH:mm:ss", "2006-02-07 14:30:09"},
        {"d MMM yyyy", "h:mm:ss ap", "7 Feb 2006 2:30:09 pm"},
        {"dddd, MMMM d, yyyy", "hh:mm:ss.zzz", "Tuesday, February 7, 2006 14:30:09.000"},
        {"ddd d/M/yy", "t HH:mm", "Tue 7/2/2006 14:30"},
        {"'Day' d 'of' M yy", "H'h'mm", "Day 7 of 2 2006 14h30"},
    };
    for (const Case& c : cases) {
        const EnglishLocale loc(c.datePattern, c.timePattern);
        EXPECT_EQ(FormatDateTime(d + EncodeTime(14, 30, 9, 0), loc), c.expected) << c.datePattern;
    }
}

TEST(DateTexts, PatternYearWidenedAndZoneDropped) {
    const std::pair<const char*, const char*> widen[] = {
        {"M/d/yy", "M/d/yyyy"},       {"dd.MM.yyyy", "dd.MM.yyyy"}, {"yy-MM-dd", "yyyy-MM-dd"},
        {"d 'yy' yy", "d 'yy' yyyy"}, {"d/M/y", "d/M/y"},
    };
    for (const auto& [in, out] : widen)
        EXPECT_EQ(WidenYear(in), out) << in;
    const std::pair<const char*, const char*> strip[] = {
        {"h:mm:ss AP t", "h:mm:ss AP"},
        {"HH:mm:ss t", "HH:mm:ss"},
        {"t HH:mm", "HH:mm"},
        {"HH:mm:ss", "HH:mm:ss"},
        {"HH:mm:ss tttt", "HH:mm:ss"},
        {"HH 't' mm t", "HH 't' mm"},
        // a zone in brackets goes with its brackets and the blanks that belong to it
        {"H:mm:ss (t)", "H:mm:ss"},
        {"(t) HH:mm", "HH:mm"},
        {"HH:mm [ t ]", "HH:mm"},
        {"h:mm (t) AP", "h:mm AP"},
        {"HH:mm:ss '('t')'", "HH:mm:ss"},
        {"HH:mm:ss\xEF\xBC\x88t\xEF\xBC\x89", "HH:mm:ss"},  // fullwidth brackets
        // brackets that do not enclose the zone alone stay
        {"HH:mm (UTC) t", "HH:mm (UTC)"},
        {"HH:mm:ss (t", "HH:mm:ss ("},
    };
    for (const auto& [in, out] : strip)
        EXPECT_EQ(StripTimeZone(in), out) << in;
    // the stripped pattern formats as the user sees it
    const EnglishLocale persian("yyyy/M/d", "H:mm:ss (t)");
    EXPECT_EQ(FormatLongTime(EncodeDate(2026, 3, 9) + EncodeTime(7, 55, 28, 0), persian),
              "7:55:28");
}

TEST(DateTexts, DateSeparatorIsAWholeCharacterBetweenNumericFields) {
    struct Case {
        const char* pattern;
        const char* separator;
    };
    const Case cases[] = {
        {"M/d/yy", "/"},
        {"dd.MM.yy", "."},
        {"yyyy-MM-dd", "-"},
        {"yyyy/M/d", "/"},
        // right-to-left marks before the separator are skipped
        {"d\xE2\x80\x8F/M\xE2\x80\x8F/yyyy", "/"},
        {"d\xD8\x9C/M\xD8\x9C/yyyy", "/"},  // the Arabic letter mark
        // a separator of several bytes is taken whole
        {"yyyy\xE5\xB9\xB4M\xE6\x9C\x88"
         "d\xE6\x97\xA5",
         "\xE5\xB9\xB4"},
        // blanks after a separator are not the separator; blanks alone are
        {"yyyy. MM. dd.", "."},
        {"d M yyyy", " "},
        // a byte of an 8-bit code page is one character
        {"dd\xB7MM\xB7yyyy", "\xB7"},
        {"d'.'M'.'yyyy", "."},
        // no two numeric fields side by side: "/"
        {"d MMM yyyy", "/"},
        {"dd-MMM-yyyy", "/"},
        {"yyyyMMdd", "/"},
        {"", "/"},
        // the first pair of numeric fields decides
        {"MMM d, yyyy", ","},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateSeparator(c.pattern), c.separator) << c.pattern;
}

TEST(DateTexts, ShortDateReadsBack) {
    const EnglishLocale en;
    const double d = EncodeDate(2006, 2, 7);
    struct Case {
        const char* pattern;
        const char* text;
        bool ok;
        double expected;
    };
    const Case cases[] = {
        {"M/d/yy", "2/7/2006", true, d},
        {"M/d/yy", " 02/07/2006 ", true, d},
        {"M/d/yy", "2/7/06", true, d},
        {"M/d/yy", "2/7/99", true, EncodeDate(1999, 2, 7)},
        {"M/d/yy", "2/7/75", true, EncodeDate(2075, 2, 7)},
        {"M/d/yy", "2/30/2006", false, 0},
        {"M/d/yy", "2-7-2006", false, 0},
        {"M/d/yy", "2/7/2006x", false, 0},
        {"M/d/yy", "", false, 0},
        {"M/d/yy", "abc", false, 0},
        {"dd-MMM-yyyy", "07-feb-2006", true, d},
        {"dd-MMM-yyyy", "07-Fbr-2006", false, 0},
        {"yyyyMMdd", "20060207", true, d},
        {"dd.MM.yyyy", "7.2.2006", true, d},
        // a two-digit year that another number follows takes two digits, or the
        // four that the widened form shows
        {"yyMMdd", "060207", true, d},
        {"yyMMdd", "20060207", true, d},
        {"yyMMdd", "990207", true, EncodeDate(1999, 2, 7)},
        {"yyMMdd", "0613", false, 0},
        {"yyMMdd", "6027", false, 0},
        {"yyMMdd", "06/02/07", false, 0},
        {"ddMMyy", "070206", true, d},
        {"ddMMyy", "07022006", true, d},
    };
    for (const Case& c : cases) {
        const EnglishLocale loc(c.pattern, "HH:mm:ss");
        double v = -1;
        EXPECT_EQ(ParseShortDate(c.text, loc, 2026, &v), c.ok) << c.pattern << " " << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.expected) << c.pattern << " " << c.text;
        }
    }
    // every day written in a pattern reads back as the same day
    for (const char* pattern :
         {"M/d/yy", "dd.MM.yyyy", "d MMM yyyy", "yyyy-MM-dd", "yyMMdd", "ddMMyy"}) {
        const EnglishLocale loc(pattern, "HH:mm:ss");
        for (double day = EncodeDate(1999, 12, 25); day < EncodeDate(2001, 3, 5); day += 1) {
            double v = -1;
            ASSERT_TRUE(ParseShortDate(FormatShortDate(day + 0.4, loc), loc, 2026, &v))
                << pattern << " " << FormatShortDate(day, loc);
            EXPECT_EQ(v, day);
        }
    }
    (void)en;
}

}  // namespace
}  // namespace scan
