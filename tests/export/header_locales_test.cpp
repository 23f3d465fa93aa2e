// The well data file's header lines under the user's conventions of several
// locales, each built by name from Qt's locale data through the program's locale
// interface, so no case depends on what the machine has installed.
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include <string>
#include <vector>

#include "dates.h"
#include "export_fixture.h"
#include "qt_locale.h"

namespace {

using export_test::ExportFixture;

struct LocaleCase {
    const char* name;
    const char* modified;  // header line 12
    const char* output;    // the "!Output By" line's date and time
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.name;
}

// True when the bytes read as UTF-8 without a replacement.
bool IsUtf8(const std::string& bytes) {
    const QByteArray in = QByteArray::fromStdString(bytes);
    return QString::fromUtf8(in).toUtf8() == in;
}

class HeaderLocales : public ExportFixture, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(HeaderLocales, DateLinesFollowTheLocaleAndStayWholeCharacters) {
    const LocaleCase& c = GetParam();
    const app::QtSystemLocale named(QLocale(QString::fromLatin1(c.name)));
    ASSERT_EQ(QLocale(QString::fromLatin1(c.name)).name().toStdString(), c.name)
        << "Qt has no data for the locale";
    ctx.DateLocale = &named;
    AddSimpleWell(5);
    AddChange(5, scan::kWellHeader);
    RunExport();
    const std::vector<std::string> lines = KovLines();
    ASSERT_GE(lines.size(), 18u);
    EXPECT_EQ(lines[11], c.modified);
    EXPECT_EQ(lines[13], "!  Well Headers");
    EXPECT_EQ(lines[14], std::string("!Output By \"ROVAZAVIV\" Utility - ") + c.output);
    EXPECT_EQ(lines[16], "VERSION,1.2");
    for (const std::string& line : lines)
        EXPECT_TRUE(IsUtf8(line)) << line;
    // the run log writes its dates and times with the same module
    EXPECT_EQ(scan::FormatDateTime(ctx.Now(), named), c.output);
}

// The clock stands at 2024-02-01 13:45:30, the range is 2024-01-01 to 2024-01-31.
INSTANTIATE_TEST_SUITE_P(
    Locales, HeaderLocales,
    ::testing::Values(
        // "d MMM yyyy": no separator between numeric fields, so "/"
        LocaleCase{"C", "!Data Modified From: 2024/01/01   Thru: 2024/01/31",
                   "1 Feb 2024 13:45:30"},
        LocaleCase{"en_US", "!Data Modified From: 2024/01/01   Thru: 2024/01/31",
                   "2/1/2024 1:45:30 PM"},
        LocaleCase{"de_DE", "!Data Modified From: 2024.01.01   Thru: 2024.01.31",
                   "01.02.2024 13:45:30"},
        // "d<RLM>/M<RLM>/yyyy": the separator is "/", the marks stay in the user's date
        LocaleCase{"ar_EG", "!Data Modified From: 2024/01/01   Thru: 2024/01/31",
                   "1\xE2\x80\x8F/2\xE2\x80\x8F/2024 1:45:30 \xD9\x85"},
        // "H:mm:ss (t)": the zone goes with its brackets
        LocaleCase{"fa_IR", "!Data Modified From: 2024/01/01   Thru: 2024/01/31",
                   "2024/2/1 13:45:30"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

}  // namespace
