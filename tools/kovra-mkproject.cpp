// kovra-mkproject: builds a sample KOVRA project with realistic well data and
// change dates spread over the last few days.
//
//   kovra-mkproject DIR [--wells N] [--seed S] [--days D] [--changed-share P]
//                   [--log-share P] [--no-project-dates] [--name NAME]
//                   [--today YYYY-MM-DD] [--replace]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sample_project.h"
#include "version.h"

namespace {

const char* const kUsage =
    "usage: kovra-mkproject DIR [options]\n"
    "Creates in DIR the project INI file NAME.ini, its data directory NAME and the\n"
    "project database, filled with a realistic sample of well data.\n"
    "\n"
    "  --wells N           number of wells (default 200)\n"
    "  --seed S            random seed; the same seed and day give the same project (default 1)\n"
    "  --days D            change window: changes fall on the last D days up to today\n"
    "                      (default 7); every other change date is older\n"
    "  --changed-share P   share of wells with changes in the window, 0..1 (default 0.05)\n"
    "  --log-share P       share of wells with log curves, 0..1 (default 0.03)\n"
    "  --no-project-dates  leave the project-wide date entries empty, as an import does\n"
    "  --name NAME         project name (default sample)\n"
    "  --today YYYY-MM-DD  take this day as today (default: the local date)\n"
    "  --replace           replace an existing project of that name\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "kovra-mkproject: %s\n(kovra-mkproject --help shows the options)\n",
                 message.c_str());
    std::exit(2);
}

long long ParseInteger(const std::string& option, const char* text, long long lo, long long hi) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) {
        Fail(option + " needs a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not \"" + text + "\"");
    }
    return v;
}

double ParseShare(const std::string& option, const char* text) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0 && v <= 1)) {
        Fail(option + " needs a number from 0 to 1, not \"" + text + "\"");
    }
    return v;
}

std::int32_t ParseDay(const char* text) {
    int y, m, d;
    char extra;
    if (std::sscanf(text, "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3 || y < 1900 || y > 9999 ||
        m < 1 || m > 12 || d < 1 || d > 31) {
        Fail(std::string("--today needs a date YYYY-MM-DD, not \"") + text + "\"");
    }
    std::int32_t serial = sample::SerialDay(y, m, d);
    int y2, m2, d2;
    sample::CivilDate(serial, y2, m2, d2);
    if (y2 != y || m2 != m || d2 != d) Fail(std::string("--today: no such day \"") + text + "\"");
    return serial;
}

}  // namespace

int main(int argc, char** argv) {
    sample::Options o;
    bool haveDir = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::fputs("kovra-mkproject " ROVAZ_VERSION "\n", stdout);
            return 0;
        } else if (a == "--wells") {
            o.wells = static_cast<std::int32_t>(ParseInteger(a, value(), 1, 10000000));
        } else if (a == "--seed") {
            o.seed = static_cast<std::uint64_t>(ParseInteger(a, value(), 0, 9223372036854775807LL));
        } else if (a == "--days") {
            o.days = static_cast<std::int32_t>(ParseInteger(a, value(), 1, 3650));
        } else if (a == "--changed-share") {
            o.changedShare = ParseShare(a, value());
        } else if (a == "--log-share") {
            o.logShare = ParseShare(a, value());
        } else if (a == "--no-project-dates") {
            o.projectDates = false;
        } else if (a == "--name") {
            o.name = value();
        } else if (a == "--today") {
            o.today = ParseDay(value());
        } else if (a == "--replace") {
            o.replace = true;
        } else if (a.size() > 1 && a[0] == '-') {
            Fail("unknown option " + a);
        } else if (haveDir) {
            Fail("more than one project folder given (\"" + o.dir.string() + "\" and \"" + a +
                 "\")");
        } else {
            o.dir = a;
            haveDir = true;
        }
    }
    if (!haveDir) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        sample::Summary s = sample::BuildSampleProject(o);
        std::printf("%s\n", s.Text().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kovra-mkproject: %s\n", e.what());
        return 1;
    }
}
