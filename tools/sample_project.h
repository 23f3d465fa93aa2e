// Sample project generator: builds a realistic KOVRA project of any size with
// change dates spread so that a scan of the last few days finds changes of
// every data type. Used by kovra-mkproject, the tests and the benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace sample {

// The fifteen data types a scan looks at, in the scan order.
enum DataKind : int {
    KindHeader,
    KindLocation,
    KindSurvey,
    KindCasing,
    KindLiner,
    KindCement,
    KindPerf,
    KindPdTest,
    KindFmTest,
    KindShow,
    KindCore,
    KindTop,
    KindZoneItem,
    KindLog,
    KindProduction,
    KindCount
};
// A short name of each kind for summaries ("headers", "locations", ...).
const char* KindName(int kind);

struct Options {
    std::filesystem::path dir;    // the project INI file and data directory go here
    std::string name = "sample";  // NAME.ini and the data directory NAME
    std::int32_t wells = 200;
    std::uint64_t seed = 1;
    std::int32_t days = 7;       // the recent change window: the last `days` days up to today
    double changedShare = 0.05;  // share of wells with changes in the window
    double logShare = 0.03;      // share of wells with log curves
    bool projectDates = true;    // false: leave the project-wide (WSN 0) entries empty
    bool replace = false;        // remove an existing NAME.ini and database first
    std::int32_t today = 0;      // serial day taken as today; 0 = the local date now
};

struct Summary {
    std::filesystem::path iniPath;
    std::filesystem::path dataDir;
    std::filesystem::path databasePath;
    std::int32_t today = 0;           // serial day used as today
    std::int32_t firstWindowDay = 0;  // first serial day of the recent window

    std::int64_t wells = 0;
    std::int64_t locations = 0, texLocs = 0, offLocs = 0, conLocs = 0, neLocs = 0;
    std::int64_t deviatedWells = 0, surveyStations = 0;
    std::int64_t casings = 0, liners = 0, cements = 0, perfs = 0;
    std::int64_t pdTests = 0, treatments = 0, fmTests = 0, recoveries = 0;
    std::int64_t shows = 0, cores = 0;
    std::int64_t topValues = 0, zoneValues = 0;
    std::int64_t logCurves = 0, logSamples = 0;
    std::int64_t prodStreams = 0, prodYears = 0;  // (well, stream) pairs and their years

    // Change records a scan of the recent window should find, per kind (tops, zone
    // items and logs count per well and item or log).
    std::array<std::int64_t, KindCount> recentChanges{};
    bool projectDates = true;  // false: the project-wide entries were left empty

    double seconds = 0;              // time to build
    std::int64_t databaseBytes = 0;  // database file size after building

    // One paragraph describing what was built.
    std::string Text() const;
};

// Builds the project. Throws std::runtime_error with a clear message when the
// options are unusable or the project cannot be written.
Summary BuildSampleProject(const Options& options);

// Serial day (days since 1899-12-30) of a civil date, and of today's local date.
std::int32_t SerialDay(int year, int month, int day);
std::int32_t LocalToday();
// The civil date of a serial day.
void CivilDate(std::int32_t serial, int& year, int& month, int& day);

}  // namespace sample
