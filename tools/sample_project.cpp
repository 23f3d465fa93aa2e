// Sample project generator. Every well draws its content from its own random
// stream (the seed mixed with its WSN), so a project is the same for the same
// options and day, and a well's data does not depend on how many wells follow.
#include "sample_project.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "project_builder.h"
#include "project_builder_records.h"

namespace fs = std::filesystem;

namespace sample {

using kovra::NullValue;

// Maps a data kind index to the plural name used in the summary text. Any index outside 0 to
// KindCount-1 yields "?" instead of reading past the table.
const char* KindName(int kind) {
    // The order here must follow the kind numbering, because Summary::Text prints recentChanges[k]
    // next to KindName(k).
    static const char* const names[KindCount] = {"well headers",
                                                 "locations",
                                                 "directional surveys",
                                                 "casing",
                                                 "liners",
                                                 "cement",
                                                 "perforations",
                                                 "production tests",
                                                 "formation tests",
                                                 "shows",
                                                 "cores",
                                                 "formation tops",
                                                 "zone items",
                                                 "logs",
                                                 "monthly production"};
    return kind >= 0 && kind < KindCount ? names[kind] : "?";
}

// ---- dates ----

std::int32_t SerialDay(int year, int month, int day) {
    // Days from 1970-01-01 of a proleptic Gregorian date, then moved to the
    // 1899-12-30 origin (1970-01-01 is serial day 25569).
    year -= month <= 2;
    // Worked example for 1970-01-01: month 1 moves the year to 1969, giving era 4, yoe 369, doy
    // 306 and doe 135080. Then 4 * 146097 + 135080 - 719468 is 0, so the result is serial 25569.
    // Subtracting 399 before dividing floors the era for negative years.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    // Months are counted from March, so February and its leap day fall at the end of the counted
    // year. The 153/5 step yields the cumulative month lengths, for example 306 days before
    // January.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569;
}

// Inverse of SerialDay. Serial 25569 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp
// 10, which comes back as day 1, month 1, year 1970.
void CivilDate(std::int32_t serial, int& year, int& month, int& day) {
    int z = serial - 25569 + 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    // Removes the leap days contained in doe before dividing by 365, so that the last day of a
    // leap year is not counted into the next year.
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    // mp values 10 and 11 are January and February. They belong to the next civil year, which is
    // why the year line adds one when month <= 2.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2);
}

namespace {

// The local date as a serial day plus the elapsed share of that day, from 0 up to just under 1.
struct LocalNow {
    std::int32_t day;
    double fraction;  // time of day
};

// Reads the wall clock in local time with the reentrant localtime_r. The day part goes through
// SerialDay, so it uses the same origin as every other date in the project.
LocalNow Now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Example: 18:00:00 gives (18 * 3600) / 86400 = 0.75.
    return {SerialDay(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
            (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0};
}

}  // namespace

// The local serial day only. The time of day is dropped.
std::int32_t LocalToday() {
    return Now().day;
}

namespace {

// ---- random numbers ----

std::uint64_t SplitMix(std::uint64_t& state) {
    // Advances the caller's state by a fixed odd increment and scrambles the new value with
    // xor-shifts and multiplies. Because the state is a reference, successive calls on the same
    // state give successive outputs.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A small, fast generator whose sequence is fixed by this code alone (the
// standard distributions may differ between library versions).
class Rng {
  public:
    // The whole sequence follows from the seed, so reseeding with the same value replays exactly
    // the same draws.
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() { return SplitMix(state_); }
    // Uniform integer in lo..hi (inclusive).
    int Int(int lo, int hi) {
        // Inclusive range by modulo, for example Int(1, 6) is 1 + Next() % 6. The callers always
        // pass lo <= hi.
        return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Scales Unit into [lo, hi). For example Real(0.25, 0.75) with Unit 0.5 gives 0.5.
    double Real(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Because Unit is below 1, Chance(1) is always true and Chance(0) is never true.
    bool Chance(double p) { return Unit() < p; }
    // Roughly normal (sum of uniforms), mean 0, deviation 1.
    double Normal() { return Unit() + Unit() + Unit() + Unit() - 2.0; }
    // N is deduced from the array. A value listed twice is picked twice as often, as with "OIL" in
    // kSymbols.
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Next() % N];
    }

  private:
    // The SplitMix state advanced by Next.
    std::uint64_t state_;
};

// Gives each well its own stream from the project seed and the WSN, so a well's draws do not
// depend on the wells made before it. The two SplitMix rounds spread out the nearby WSNs, which
// are 1001, 1004 and so on.
std::uint64_t WellSeed(std::uint64_t seed, std::int32_t wsn) {
    std::uint64_t s = seed * 0x9e3779b97f4a7c15ull + static_cast<std::uint64_t>(wsn);
    SplitMix(s);
    return SplitMix(s);
}

// Rounds half away from zero at the given number of decimals, using the scale table for 0 to 7
// places. Example: Round(12.345, 1) is 12.3.
double Round(double v, int decimals) {
    static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
    double f = kScale[decimals];
    return std::round(v * f) / f;
}

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style formatting into a 512-byte buffer. The format attribute on the declaration lets the
// compiler check arguments at every call. Longer output is cut at 511 characters.
std::string Fmt(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// ---- change dates ----

// Recent dates fall on the `days` days up to today (today's only up to the
// current time of day, as an edit made today would); old dates fall before the
// window, never on the day just before it (a last-days range starts there).
class ChangeDates {
  public:
    // today and days set the window. nowFraction caps the time of day of dates that land on today.
    ChangeDates(std::int32_t today, std::int32_t days, double nowFraction)
        : today_(today), days_(days), nowFraction_(nowFraction) {}
    // Example with days 30: the day falls between today-29 and today, and its time of day is drawn
    // between 06:00 and 18:00.
    double Recent(Rng& r) const {
        int day = today_ - r.Int(0, days_ - 1);
        double fraction = r.Real(0.25, 0.75);
        // The scale keeps a today date no later than the current time. At noon (0.5) a drawn 0.6
        // becomes 0.6 * 0.5 / 0.75 = 0.4.
        if (day == today_) fraction *= nowFraction_ / 0.75;
        // The cap at 0.999 keeps the value inside its day, so truncating it always gives back the
        // drawn day.
        return day + std::min(fraction, 0.999);
    }
    double Old(Rng& r) const {
        // Mostly within the last three years, some up to fifteen years back.
        int back = r.Chance(0.8) ? r.Int(1, 1100) : r.Int(1100, 5500);
        // back is at least 1, so the latest old day is today-days-1. Example with days 30: the
        // window starts at today-29, and old dates end by today-31 plus at most 0.75, skipping
        // today-30.
        return (today_ - days_ - back) + r.Real(0.3, 0.75);
    }
    std::int32_t Today() const { return today_; }
    // Example: today 45000 with days 30 gives 44971, which is the first day Recent can return.
    std::int32_t FirstWindowDay() const { return today_ - days_ + 1; }

  private:
    std::int32_t today_;
    std::int32_t days_;
    double nowFraction_;
};

// ---- names and fixed project content ----

const char* const kOperators[] = {
    "Braxton Petroleum Co",    "Hollis Creek Energy",       "Redfern Oil & Gas LLC",
    "Marlow Basin Operating",  "Tasker Resources Inc",      "Quill River Exploration",
    "Stanhope Energy Corp",    "Ovid Production Co",        "Larkspur Oil Company",
    "Pennock & Sons Drilling", "Whitcombe Energy Partners", "Gannet Resources LP"};
const char* const kFields[] = {"North Caddo Flats", "Salt Fork",   "Red Mesa",     "Bitter Creek",
                               "Pawnee Draw",       "Cold Spring", "Harrow Ridge", "Tamsin",
                               "East Lonesome",     "Big Cedar",   "Wolf Hollow",  "Sand Bend",
                               "Juniper Flat",      "Antler",      "Copper Basin"};
const char* const kLeases[] = {"Morrow Ranch",  "Cates",    "Hollister Unit", "Baird Estate",
                               "Dunning",       "State 16", "Kettleman",      "Vesper",
                               "Ainsley Trust", "Boone",    "Carraway",       "Delacroix Unit",
                               "Emory",         "Fenwick",  "Gilmore A",      "Hatch"};
const char* const kCounties[] = {"Caddo", "Kiowa", "Harlan", "Tyrell", "Beaumont", "Marlin"};
// Repeated entries weight the draw: OIL is 3 of 11, GAS 2 of 11.
const char* const kSymbols[] = {"OIL", "OIL", "OIL", "GAS", "GAS", "O&G",
                                "DRY", "INJ", "SWD", "P&A", "LOC"};
// Status text for the well data zone's status item. PROD appears twice and is forced for producers
// in ZoneItems.
const char* const kStatus[] = {"PROD", "PROD", "SI", "TA", "P&A", "INJ", "DRLG"};

// A formation of the tops zone, giving its item name and short code.
struct TopDef {
    const char* name;
    const char* shortText;
};
// The tops zone's items in depth order.
const TopDef kTops[] = {
    {"Ash Creek Sand", "ASHC"}, {"Bell Hollow Shale", "BELLH"}, {"Cedar Ridge Lime", "CDRRG"},
    {"Dunmore Shale", "DUNM"},  {"Elkhorn Sand", "ELKH"},       {"Fallon Dolomite", "FALD"},
    {"Granite Wash", "GRWSH"},  {"Harlan Shale", "HARL"},       {"Iverson Lime", "IVER"},
    {"Juniper Sand", "JUNS"},   {"Kettle Dolomite", "KETD"},    {"Basement", "BSMT"}};
// Used in the depth formula for tops and pay, and to bound the pay index.
constexpr int kTopCount = static_cast<int>(std::size(kTops));
// Item ids are unique over all zones, so that the project-wide entries of zone
// items (keyed by item id alone) never mix items of two zones: tops 101 to 112,
// well data 1 to 7, reservoir 201 to 205.
constexpr std::int32_t kTopsZone = kovra::ZoneId::Tops;
// Top k is stored as item 101 + k, for example the Basement (k = 11) as 112.
constexpr std::int32_t kFirstTopItem = 101;

// A zone field definition. kind is the one-letter field type passed unchanged to AddZoneField.
struct ItemDef {
    std::int32_t id;
    char kind;
    const char* name;
    const char* shortText;
};
// The well data zone. Items 1 to 3 are the datum elevations (the well header's
// datum item: 3 ground, 2 derrick floor, else kelly bushing).
constexpr std::int32_t kWellDataZone = kovra::ZoneId::WellData;
namespace WellDataItem = kovra::WellDataItem;
// Item ids 4, 6 and 7 are written as bare numbers here and again in ZoneItems. The two places must
// agree.
const ItemDef kWellDataItems[] = {
    {WellDataItem::KellyBushing, 'Z', "Kelly Bushing Elevation", "KB"},
    {WellDataItem::DerrickFloor, 'Z', "Derrick Floor Elevation", "DF"},
    {WellDataItem::Ground, 'Z', "Ground Elevation", "GR"},
    {4, 'D', "Spud Date", "SPUD"},
    {WellDataItem::TotalDepth, 'Z', "Total Depth", "TD"},
    {6, 'D', "Completion Date", "COMP"},
    {7, 'T', "Well Status", "STAT"}};
// Zone 3: reservoir properties of the main pay.
constexpr std::int32_t kReservoirZone = 3;
// Ids 201 to 205 are also written directly in ZoneItems. They are kept apart from the tops and
// well data ids so that no two zones share an item id.
const ItemDef kReservoirItems[] = {{201, 'Z', "Porosity", "PHI"},
                                   {202, 'Z', "Water Saturation", "SW"},
                                   {203, 'Z', "Net Pay", "NETPAY"},
                                   {204, 'C', "Lithology", "LITH"},
                                   {205, 'D', "Evaluation Date", "EVALDT"}};

// A log curve definition. base and spread set the curve's level and swing in Logs, and absentShare
// is the chance that a sample is written as the absent value.
struct LogDef {
    std::int32_t lsn;
    const char* name;
    double base, spread, absentShare;
};
const LogDef kLogs[] = {{1, "GR - Gamma Ray (API)", 75, 35, 0.002},
                        {2, "RHOB - Bulk Density (g/cc)", 2.45, 0.12, 0.004},
                        {3, "NPHI - Neutron Porosity (v/v)", 0.18, 0.07, 0.004},
                        {4, "ILD - Deep Induction (ohm-m)", 12, 9, 0.003},
                        {5, "SP - Spontaneous Potential (mV)", -30, 25, 0.002},
                        {6, "DT - Sonic (us/ft)", 75, 12, 0.006}};

struct StreamDef {
    std::int32_t id;
    const char* name;
};
// Production uses the array index as its stream number s (0 oil, 1 gas, 2 water) to pick both the
// rate factor and the id written.
const StreamDef kStreams[] = {{1, "Oil (bbl)"}, {2, "Gas (mcf)"}, {3, "Water (bbl)"}};

const char* const kGrades[] = {"J-55", "K-55", "N-80", "L-80", "P-110", "H-40"};
const char* const kRemarkLines[] = {
    "Drilled with water-based mud to TD.",
    "Logs run: GR, density-neutron, induction.",
    "Lost circulation at 2,140 ft; regained after LCM pill.",
    "Operator reports well on pump.",
    "Sidetracked around fish; see file \\\\fileserver\\wells\\reports.",
    "Re-entered and deepened; new TD per operator's report.",
    "Location re-surveyed; coordinates updated.",
    "Casing pressure test held 1500 psi for 30 min, \"OK\".",
    "Shut in awaiting pipeline connection.",
    "Water disposal permit approved."};

// A remarks text of a few lines joined with CR LF, sometimes with a lone LF.
std::string Remarks(Rng& r, int maxLines) {
    // n may be 0, so remarks can be empty. For example maxLines 3 gives 0 to 3 lines.
    int n = r.Int(0, maxLines);
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i > 0) s += r.Chance(0.85) ? "\r\n" : "\n";
        s += r.Pick(kRemarkLines);
    }
    return s;
}

// Presence of each kind of data on a well (a forced kind is always present).
constexpr double kPresence[KindCount] = {
    1.0,   // header
    0.97,  // location
    0.25,  // directional survey (deviated wells)
    0.85,  // casing
    0.15,  // liners
    0.70,  // cement
    0.55,  // perforations
    0.30,  // production tests
    0.15,  // formation tests
    0.25,  // shows
    0.08,  // cores
    0.90,  // tops
    0.95,  // zone items (well data zone; the reservoir zone on some of these)
    0.0,   // logs: Options::logShare
    0.35,  // monthly production
};

// ---- one well ----

class WellMaker {
  public:
    // Stores references only. The options, dates, builders and summary must outlive every Make
    // call.
    WellMaker(const Options& o, const ChangeDates& dates, kovra::ProjectBuilder& pb,
              kovra::RecordBuilder& rb, Summary& sum)
        : o_(o), dates_(dates), pb_(pb), rb_(rb), sum_(sum) {}

    // Writes every record of one well. index is its position in the build order and wsn its well
    // number.
    void Make(std::int32_t index, std::int32_t wsn);

  private:
    // The change date of a kind (or of one instance of a multi-instance kind).
    double DateFor(int kind, bool recent) {
        // Only recent dates count toward the summary's recentChanges, so a kind's count is the
        // number of records dated inside the window.
        if (recent) {
            ++sum_.recentChanges[kind];
            return dates_.Recent(r_);
        }
        return dates_.Old(r_);
    }
    // Which instances of a kind with n instances change in the window: none when
    // the kind is not recent, else one or two of them.
    std::vector<bool> RecentInstances(int kind, int n) {
        // Example with 4 instances on a recent kind: one index from 0 to 3 is marked. With a 30%
        // chance a second draw is added; it may hit the same index, so the result is one or two
        // marks.
        std::vector<bool> v(static_cast<std::size_t>(n), false);
        if (n == 0 || !recent_[kind]) return v;
        v[static_cast<std::size_t>(r_.Int(0, n - 1))] = true;
        if (n > 1 && r_.Chance(0.3)) v[static_cast<std::size_t>(r_.Int(0, n - 1))] = true;
        return v;
    }

    void Header();
    void Location();
    void Survey();
    void Casing();
    void Liners();
    void Cement();
    void Perforations();
    void PdTests();
    void FmTests();
    void Shows();
    void Cores();
    void Tops();
    void ZoneItems();
    void Logs();
    void Production();

    // The references passed in by the constructor, shared by all calls to Make.
    const Options& o_;
    const ChangeDates& dates_;
    kovra::ProjectBuilder& pb_;
    kovra::RecordBuilder& rb_;
    Summary& sum_;

    // Reseeded at the start of each Make. The initial seed 0 is never drawn from.
    Rng r_{0};
    std::int32_t wsn_ = 0;
    // Kinds written for the current well. Rewritten in full by each Make, with the header always
    // set.
    bool present_[KindCount] = {};
    // Kinds whose dates fall in the change window. Rewritten by each Make.
    bool recent_[KindCount] = {};
    bool forced_[KindCount] = {};  // the kinds this well is sure to carry and change

    // Shared physical picture of the well.
    double ground_ = 0, kb_ = 0, td_ = 0;
    // Serial days. Spud is 200 to 9000 days before today, and completion comes 12 to 90 days after
    // spud.
    double spudDate_ = 0, completionDate_ = 0;
    // Grid coordinates in metres. The bottom hole starts equal to the surface point and is moved
    // only by Survey.
    double surfX_ = 0, surfY_ = 0, botX_ = 0, botY_ = 0;
    double payTop_ = 0, payBase_ = 0;
    // Index into kTops of the producing formation. Header, perforations, tests and cores all name
    // this formation.
    int payTop_index_ = 0;
    // Survey geometry: the kickoff depth in feet, and the inclination cap and starting azimuth in
    // degrees.
    double kickoff_ = 0, maxInc_ = 0, azimuth_ = 0;
    // True when the well carries monthly production. It shapes the header symbol, the production
    // formation, casing and status.
    bool producer_ = false;
};

// All draws for a well come from r_, seeded by the WSN. The same options therefore always give the
// same well. Changing the order or number of draws here changes every later value of the well.
void WellMaker::Make(std::int32_t index, std::int32_t wsn) {
    r_ = Rng(WellSeed(o_.seed, wsn));
    wsn_ = wsn;

    // Which kinds change in the window: the changed wells draw some of their kinds;
    // the first wells also carry one kind each that is sure to change, so that a
    // project of any size has changes of every kind.
    bool changed = r_.Chance(o_.changedShare);
    // Well i forces kinds i, i + wells, i + 2*wells and so on, while i < KindCount. With 4 wells,
    // well 0 forces kinds 0, 4, 8, 12 and well 1 forces 1, 5, 9, 13. With one well, that well
    // forces every kind.
    bool* forced = forced_;
    std::fill(forced, forced + KindCount, false);
    if (index < KindCount) {
        for (int k = index; k < KindCount; k += o_.wells)
            forced[k] = true;
    }
    bool any = false;
    for (int k = 0; k < KindCount; ++k) {
        // A changed well makes each kind recent with a 40% chance. Forced kinds are always recent.
        recent_[k] = forced[k] || (changed && r_.Chance(0.4));
        any = any || recent_[k];
    }
    // A changed well that drew no recent kind still gets a recent header, so every changed well
    // has at least one change.
    if (changed && !any) recent_[KindHeader] = true;
    for (int k = 0; k < KindCount; ++k) {
        // Logs use the share from the options. The other kinds use the fixed table, and forced
        // kinds are always present.
        double p = k == KindLog ? o_.logShare : kPresence[k];
        present_[k] = forced[k] || r_.Chance(p);
    }
    // Every well has a header, whatever its presence draw.
    present_[KindHeader] = true;
    // This runs after the presence draws, so a producer gets perforations even when their own draw
    // failed.
    if (present_[KindProduction]) present_[KindPerf] = true;  // producers are perforated

    // The physical picture the records agree on.
    ground_ = Round(r_.Real(250, 3400), 1);
    kb_ = Round(ground_ + r_.Real(11, 28), 1);
    td_ = Round(r_.Real(3200, 15500), 0);
    spudDate_ = dates_.Today() - r_.Int(200, 9000);
    completionDate_ = spudDate_ + r_.Int(12, 90);
    surfX_ = Round(r_.Real(420000, 690000), 2);
    surfY_ = Round(r_.Real(3520000, 3880000), 2);
    payTop_index_ = r_.Int(3, kTopCount - 3);
    // Pay depth follows the tops' depth formula with ±40 ft of jitter. Example: TD 10000 and index
    // 6 give 10000 * (0.12 + 0.78 * 6 / 12) = 5100, then 5060 to 5140.
    payTop_ = Round(td_ * (0.12 + 0.78 * payTop_index_ / kTopCount) + r_.Real(-40, 40), 1);
    payBase_ = Round(payTop_ + r_.Real(12, 160), 1);
    // The upper bound is at least 1000, so the draw range never inverts on shallow wells. Example:
    // TD 4000 gives a kickoff between 900 and 2000 ft.
    kickoff_ = Round(r_.Real(900, std::max(1000.0, td_ * 0.5)), 0);
    maxInc_ = r_.Real(8, 88);
    azimuth_ = r_.Real(0, 360);
    producer_ = present_[KindProduction];
    // Reset here because Survey, when present, overwrites them before Location reads them.
    botX_ = surfX_;
    botY_ = surfY_;

    Header();
    if (present_[KindSurvey]) Survey();  // before the location: it moves the bottom hole
    // Each record writer below checks present_ and uses the shared depths and dates set above, so
    // the records of one well describe the same hole.
    if (present_[KindLocation]) Location();
    if (present_[KindCasing]) Casing();
    if (present_[KindLiner]) Liners();
    if (present_[KindCement]) Cement();
    if (present_[KindPerf]) Perforations();
    if (present_[KindPdTest]) PdTests();
    if (present_[KindFmTest]) FmTests();
    if (present_[KindShow]) Shows();
    if (present_[KindCore]) Cores();
    if (present_[KindTop]) Tops();
    if (present_[KindZoneItem]) ZoneItems();
    if (present_[KindLog]) Logs();
    if (present_[KindProduction]) Production();
}

void WellMaker::Header() {
    kovra::WellHeader h;
    h.wsn = wsn_;
    const char* lease = r_.Pick(kLeases);
    int number = r_.Int(1, 48);
    int section = r_.Int(1, 36);
    // The last field is the WSN modulo 100000. For example WSN 1004 gives "00-000-01004" with the
    // first two fields drawn.
    h.wellId = Fmt("%02d-%03d-%05d", r_.Int(30, 49), r_.Int(1, 199), wsn_ % 100000);
    h.name1 = Fmt("%s %d-%d", lease, number, section);
    h.name2 = Fmt("%s Co.", r_.Pick(kCounties));
    h.name3 = r_.Chance(0.3) ? Fmt("Sec %d Blk %d", section, r_.Int(1, 60)) : "";
    h.symbol = present_[KindProduction] ? (r_.Chance(0.7) ? "OIL" : "O&G") : r_.Pick(kSymbols);
    h.operator1 = r_.Pick(kOperators);
    h.operator2 = r_.Chance(0.2) ? r_.Pick(kOperators) : "";
    h.lease1 = lease;
    h.lease2 = Fmt("%d", number);
    h.field = r_.Pick(kFields);
    // The formation at TD is 1 to 3 tops below the pay, capped at the last top, the Basement.
    h.fmAtTd = kTops[std::min(kTopCount - 1, payTop_index_ + r_.Int(1, 3))].name;
    h.prodFm = producer_ ? kTops[payTop_index_].name : "";
    h.datumZoneId = kWellDataZone;
    // About 80% kelly bushing, 10% ground and 10% derrick floor. The second Chance is drawn only
    // when the first fails.
    h.datumItemId = r_.Chance(0.8)   ? WellDataItem::KellyBushing
                    : r_.Chance(0.5) ? WellDataItem::Ground
                                     : WellDataItem::DerrickFloor;
    h.remarks = Remarks(r_, 3);
    // The header date is the only one that AddWell receives. Its recent flag can be set by a
    // changed well that drew nothing else.
    pb_.AddWell(h, DateFor(KindHeader, recent_[KindHeader]));
    ++sum_.wells;
}

// Only wells with a survey are deviated, and only they move the bottom hole away from the surface
// point.
void WellMaker::Survey() {
    kovra::SurveyData s;
    s.field1 = r_.Int(1, 3);  // survey method
    s.flagWord = r_.Chance(0.85) ? kovra::SurveyFlagLongForm : 0;
    s.remarks = r_.Chance(0.3) ? "Gyro survey tied to MWD below casing point." : "";
    s.deviated = true;
    // Tangent build from the kick-off point: stations every 90 to 300 ft.
    double md = 0, tvd = 0, dx = 0, dy = 0, inc = 0, az = azimuth_;
    // One fixed station spacing per well. Example: a step of 200 on a 10000 ft well gives stations
    // at 0, 200, ... 10000, which is 51 stations.
    double step = r_.Real(90, 300);
    // Build rate of 1.5 to 4 degrees per 100 ft, held as degrees per foot. Example: 3/100 over a
    // 200 ft step adds 6 degrees.
    double build = r_.Real(1.5, 4.0) / 100.0;  // degrees per foot
    // Stations are recorded before stepping, so the first is the surface station at zero. The loop
    // ends once md passes TD.
    while (md <= td_) {
        kovra::SurveyStation st;
        st.md = Round(md, 2);
        st.tvd = Round(tvd, 2);
        st.dx = Round(dx, 2);
        st.dy = Round(dy, 2);
        st.inclination = Round(inc, 4);
        st.azimuth = Round(az, 2);
        s.stations.push_back(st);
        double nextMd = md + step;
        // Inclination grows only past the kickoff point and stays at maxInc_ once reached. Above
        // kickoff the hole stays vertical and keeps its azimuth.
        double nextInc = nextMd > kickoff_ ? std::min(maxInc_, inc + build * step) : inc;
        double nextAz = nextMd > kickoff_ ? std::fmod(az + r_.Real(-1.5, 1.5) + 360.0, 360.0) : az;
        // Average-angle method: each step uses the mean inclination and azimuth of its two ends,
        // in radians.
        double meanInc = (inc + nextInc) / 2 * std::numbers::pi / 180,
               meanAz = (az + nextAz) / 2 * std::numbers::pi / 180;
        tvd += step * std::cos(meanInc);
        dx += step * std::sin(meanInc) * std::sin(meanAz);
        dy += step * std::sin(meanInc) * std::cos(meanAz);
        md = nextMd;
        inc = nextInc;
        az = nextAz;
    }
    s.field2 = static_cast<std::int32_t>(s.stations.size());
    // Offsets are in feet and the grid is in metres, hence the factor 0.3048.
    botX_ = Round(surfX_ + dx * 0.3048, 2);
    botY_ = Round(surfY_ + dy * 0.3048, 2);
    sum_.surveyStations += static_cast<std::int64_t>(s.stations.size());
    ++sum_.deviatedWells;
    rb_.SetSurvey(wsn_, s, DateFor(KindSurvey, recent_[KindSurvey]));
}

// Builds the surface and bottom positions and up to three optional legal-description blocks. The
// bottom values come from botX_ and botY_, which Survey may have moved.
void WellMaker::Location() {
    kovra::LocationData loc;
    loc.surfX = surfX_;
    loc.surfY = surfY_;
    loc.botX = botX_;
    loc.botY = botY_;
    // Geographic position from the grid, on a plain local approximation.
    auto lat = [](double y) { return Round(31.5 + (y - 3500000) / 111000.0, 7); };
    auto lon = [](double x) { return Round(-100.5 + (x - 500000) / 95000.0, 7); };
    loc.surfLat = lat(surfY_);
    loc.surfLon = lon(surfX_);
    loc.botLat = lat(botY_);
    loc.botLon = lon(botX_);
    // About 3% of locations have no bottom hole, with all four bottom values set to NullValue.
    if (r_.Chance(0.03)) loc.botLat = loc.botLon = loc.botX = loc.botY = NullValue;

    int township = r_.Int(1, 40), range = r_.Int(1, 30), section = r_.Int(1, 36);
    static const char* const kSpots[] = {"NE NW", "SW SE", "C NE", "NW SW NE", "E2 W2", "C"};
    // The well that is sure to change its location carries every block.
    const bool full = forced_[KindLocation];
    // full makes every block present on the well forced to change its location. The Chance is
    // still drawn first, which keeps the draw sequence the same either way.
    if (r_.Chance(0.3) || full) {
        ++sum_.conLocs;
        loc.con.kind = kovra::LocRec::ConKindPresent;
        loc.con.l1f1 = Fmt("%d", township);
        loc.con.l1f2 = r_.Chance(0.6) ? 'N' : 'S';
        loc.con.l1f3 = Fmt("%d", range);
        loc.con.l1f4 = r_.Chance(0.5) ? 'E' : 'W';
        loc.con.l1f5 = Fmt("Sec %d", section);
        loc.con.description =
            r_.Chance(0.3) ? "Footage from the section lines;\r\nsee plat on file" : "";
        loc.con.l2f1 = Round(r_.Real(330, 2310), 2);
        loc.con.ewFlag = r_.Int(0, 1);
        loc.con.l2f3 = Round(r_.Real(330, 2310), 2);
        loc.con.nsFlag = r_.Int(0, 1);
        loc.con.l2f5 = r_.Pick(kSpots);
        loc.con.l2f6 = Fmt("T%dN R%dW", township, range);
        loc.con.l2f7 = "IM";
    }
    if (r_.Chance(0.3) || full) {
        ++sum_.texLocs;
        loc.tex.kind = kovra::LocRec::TexKindPresent;
        loc.tex.l1f1 = Fmt("A-%d", r_.Int(1, 2400));
        loc.tex.l1f2 = Fmt("%s SURVEY", r_.Pick(kLeases));
        loc.tex.l1f3 = Fmt("%d", r_.Int(1, 9));
        loc.tex.l1f4 = Fmt("%d", r_.Int(1, 99999));
        loc.tex.l1f5 = Fmt("%d", r_.Int(1, 120));
        loc.tex.l1f6 = r_.Pick(kCounties);
        loc.tex.l1f7 = Fmt("%d", section);
        loc.tex.l1f8 = Fmt("T%d", r_.Int(1, 9));
        loc.tex.l1f9 = Fmt("BLK %d", r_.Int(1, 80));
        loc.tex.description = r_.Chance(0.2) ? "Irregular section" : "";
        loc.tex.l2f1 = Round(r_.Real(200, 4800), 2);
        loc.tex.ewFlag = r_.Int(0, 1);
        loc.tex.l2f3 = Round(r_.Real(200, 4800), 2);
        loc.tex.nsFlag = r_.Int(0, 1);
        loc.tex.l2f5 = "FROM THE SURVEY LINES";
        loc.tex.l2f6 = Fmt("%s CO", r_.Pick(kCounties));
    }
    if (r_.Chance(0.1) || full) {
        ++sum_.offLocs;
        loc.off.kind = kovra::LocRec::OffKindPresent;
        loc.off.l1f1 = Fmt("%d", r_.Int(1, 999));
        loc.off.l1f2 = Fmt("OCS-%d", r_.Int(1, 99));
        loc.off.l1f3 = r_.Chance(0.5) ? 'F' : 'S';
        loc.off.l1f4 = r_.Chance(0.5) ? 'E' : 'W';
        loc.off.l1f5 = Fmt("BLK %d", r_.Int(1, 400));
        loc.off.l1f6 = 'A';
        loc.off.l1f7 = Fmt("AREA %d", r_.Int(1, 40));
        loc.off.description = r_.Chance(0.2) ? "Platform slot 4" : "";
        loc.off.l2f1 = Round(r_.Real(100, 5000), 2);
        loc.off.ewFlag = r_.Int(0, 1);
        loc.off.l2f3 = Round(r_.Real(100, 5000), 2);
        loc.off.nsFlag = r_.Int(0, 1);
        loc.off.l2f5 = "FROM THE BLOCK LINES";
        loc.off.l2f6 = Fmt("OCS %d", r_.Int(1000, 9999));
        loc.off.l2f7 = 'N';
        loc.off.l2f8 = 'Y';
    }
    ++sum_.locations;
    // Drawn once and shared by the location and the NE location, so both carry the same change
    // date.
    double date = DateFor(KindLocation, recent_[KindLocation]);
    rb_.SetLocation(wsn_, loc, date);
    // The NE location reuses the surface latitude and longitude computed above. Its footage values
    // are drawn independently of the location blocks.
    if (r_.Chance(0.2) || full) {
        kovra::NELocationData ne;
        ne.f1 = loc.surfLat;
        ne.f2 = loc.surfLon;
        ne.f3 = Round(r_.Real(100, 5000), 3);
        ne.f4 = r_.Chance(0.5) ? "FNL" : "FSL";
        ne.f5 = Round(r_.Real(100, 5000), 3);
        ne.f6 = r_.Chance(0.5) ? "FEL" : "FWL";
        ne.f7 = Fmt("%s SEC %d", r_.Pick(kSpots), section);
        ne.f8 = "NAD83";
        ne.f9 = Fmt("GRID %d-%d", r_.Int(1, 99), r_.Int(1, 99));
        rb_.SetNELocation(wsn_, ne, date);
        ++sum_.neLocs;
    }
}

// Rows run from shallow to deep: an optional conductor, then the surface string, an intermediate
// string only on wells deeper than 9000 ft, and a production string.
void WellMaker::Casing() {
    std::vector<kovra::CasingData> rows;
    if (r_.Chance(0.3))
        rows.push_back({Round(r_.Real(40, 120), 2), 20.0, "H-40", 94, "CONDUCTOR", ""});
    double surface = Round(r_.Real(300, 2200), 2);
    rows.push_back({surface, r_.Chance(0.6) ? 13.375 : 9.625, r_.Pick(kGrades),
                    Round(r_.Real(32, 68), 2), "SURFACE", "Cemented to surface"});
    // td_ above 9000 is checked first, so shallow wells do not draw this Chance at all.
    if (td_ > 9000 && r_.Chance(0.6)) {
        rows.push_back({Round(td_ * r_.Real(0.5, 0.75), 2), 8.625, r_.Pick(kGrades),
                        Round(r_.Real(24, 40), 2), "INTERMEDIATE", ""});
    }
    // Producers always get a production string, set 0 to 60 ft above TD. Other wells get one half
    // the time.
    if (producer_ || r_.Chance(0.5)) {
        rows.push_back({Round(td_ - r_.Real(0, 60), 2), r_.Chance(0.7) ? 5.5 : 4.5,
                        r_.Pick(kGrades), Round(r_.Real(11.6, 23), 2), "PRODUCTION",
                        Remarks(r_, 1)});
    }
    sum_.casings += static_cast<std::int64_t>(rows.size());
    rb_.SetCasing(wsn_, rows, DateFor(KindCasing, recent_[KindCasing]));
}

void WellMaker::Liners() {
    std::vector<kovra::LinerData> rows;
    kovra::LinerData l;
    l.top = Round(td_ * r_.Real(0.6, 0.85), 2);
    l.bottom = Round(td_ - r_.Real(0, 30), 2);
    // About 10% of liners have no date. The others are dated 1 to 10 days before completion.
    l.date = r_.Chance(0.9) ? completionDate_ - r_.Int(1, 10) : NullValue;
    l.diameter = r_.Chance(0.6) ? 4.5 : 3.5;
    l.kind = r_.Chance(0.7) ? "PRODUCTION LINER" : "SLOTTED LINER";
    l.remarks = r_.Chance(0.4) ? "Hung off with hydraulic hanger" : "";
    rows.push_back(l);
    sum_.liners += 1;
    rb_.SetLiners(wsn_, rows, DateFor(KindLiner, recent_[KindLiner]));
}

// One to three cement stages stacked downward from the surface. Each stage ends above TD and the
// next one starts at its bottom.
void WellMaker::Cement() {
    std::vector<kovra::CementData> rows;
    int n = r_.Int(1, 3);
    double top = 0;
    for (int i = 0; i < n; ++i) {
        kovra::CementData c;
        c.top = Round(top, 2);
        // Each stage covers 20% to 90% of the hole still left below it. Example: TD 8000 with a
        // first draw of 0.5 gives 0 to 4000, and the next stage starts at 4000.
        c.bottom = Round(top + (td_ - top) * r_.Real(0.2, 0.9), 2);
        // Stage i is dated about 2 + 12*i days after spud plus 0 to 10 days. 10% of stages have no
        // date.
        c.date = r_.Chance(0.9) ? spudDate_ + 2 + 12 * i + r_.Int(0, 10) : NullValue;
        c.remarks = Fmt("Class %c, %d sx", r_.Chance(0.5) ? 'H' : 'C', r_.Int(150, 1800));
        top = c.bottom;
        rows.push_back(c);
    }
    sum_.cements += n;
    rb_.SetCement(wsn_, rows, DateFor(KindCement, recent_[KindCement]));
}

void WellMaker::Perforations() {
    static const int kStatusBits[] = {kovra::PerfInactive,   kovra::PerfOpenHole,
                                      kovra::PerfBridgePlug, kovra::PerfProposed,
                                      kovra::PerfSqueezed,   kovra::PerfJunk};
    std::vector<kovra::PerfData> rows;
    int n = r_.Int(1, 6);
    double top = payTop_;
    for (int i = 0; i < n; ++i) {
        kovra::PerfData p;
        // Most intervals are active; the others carry one status bit, a few two.
        if (r_.Chance(0.4)) {
            // 40% of intervals get a status bit. In 15% of those a second bit is OR-ed in, which
            // may repeat the first and then changes nothing.
            p.statusWord = kovra::PerfStatusWord(r_.Pick(kStatusBits));
            if (r_.Chance(0.15)) p.statusWord |= kovra::PerfStatusWord(r_.Pick(kStatusBits));
        }
        p.top = Round(top, 1);
        p.bottom = Round(top + r_.Real(4, 40), 1);
        p.date = completionDate_ + 45 * i + r_.Int(0, 40);  // one interval after another
        // An end date is given only when the squeezed bit is set: 30 to 900 days after the
        // interval's date.
        p.endDate = (p.statusWord & kovra::PerfStatusWord(kovra::PerfSqueezed)) != 0
                        ? p.date + r_.Int(30, 900)
                        : NullValue;
        p.density = r_.Chance(0.5) ? 4 : r_.Chance(0.5) ? 2 : 6;
        // Shot count is interval length times density. Example: 12.5 ft at 4 shots per foot gives
        // 50.
        p.shots = static_cast<std::int32_t>(std::lround((p.bottom - p.top) * p.density));
        p.formation = kTops[payTop_index_].name;
        p.kind = r_.Chance(0.8) ? "JET" : "BULLET";
        p.remarks =
            r_.Chance(0.2) ? "Perforated under balance.\r\nBroke down with 500 gal acid." : "";
        p.comment = r_.Chance(0.3) ? "0.42 in EHD" : "";
        // Intervals run downward from the pay top, each starting 2 to 60 ft below the previous
        // bottom.
        top = p.bottom + r_.Real(2, 60);
        rows.push_back(p);
    }
    sum_.perfs += n;
    rb_.SetPerforations(wsn_, rows, DateFor(KindPerf, recent_[KindPerf]));
}

void WellMaker::PdTests() {
    std::vector<kovra::PdTestData> rows;
    int n = r_.Int(1, 2);
    for (int i = 0; i < n; ++i) {
        kovra::PdTestData t;
        t.name = Fmt("IP-%d", i + 1);
        t.top = Round(payTop_, 1);
        t.bottom = Round(payBase_, 1);
        // Test i is dated 400*i days after completion plus up to 30 days, so the second test is
        // about a year later.
        t.date = completionDate_ + r_.Int(0, 30) + 400 * i;
        t.formation = kTops[payTop_index_].shortText;
        t.a6 = Round(r_.Real(5, 900), 1);
        t.a7 = "BOPD";
        t.a8 = Round(r_.Real(10, 4000), 0);
        t.a9 = "MCFD";
        t.a10 = Round(r_.Real(0, 600), 0);
        t.a11 = "BWPD";
        t.remarks = Remarks(r_, 2);
        t.b = {Round(r_.Real(8, 64), 0),
               Round(r_.Real(50, 2500), 0),
               Round(r_.Real(50, 2500), 0),
               Round(r_.Real(300, 9000), 0),
               Round(r_.Real(28, 48), 1),
               24,
               NullValue,
               Round(r_.Real(0.6, 0.8), 3),
               NullValue,
               Round(r_.Real(80, 260), 0),
               NullValue,
               NullValue};
        // A forced well gets at least one treatment, so treatment data appears whenever production
        // tests are forced.
        int treatments = r_.Int(forced_[KindPdTest] ? 1 : 0, 4);
        for (int k = 0; k < treatments; ++k) {
            kovra::TreatmentData tr;
            bool frac = r_.Chance(0.6);
            tr.f1 = frac ? "FRAC" : "ACID";
            tr.f2 = Round(r_.Real(500, 250000), 0);
            tr.f3 = Round(r_.Real(5, 90), 1);
            tr.f4 = Round(r_.Real(1500, 9000), 0);
            tr.f5 = "GAL";
            tr.f6 = frac ? "SLICKWATER" : "15% HCL";
            tr.f7 = frac ? Round(r_.Real(20000, 900000), 0) : NullValue;
            tr.f8 = frac ? "LBS" : "";
            tr.f9 = frac ? "40/70" : "";
            tr.f10 = Round(r_.Real(800, 5000), 0);
            tr.f11 = frac ? r_.Int(1, 40) : 1;
            tr.f12 = "PSI";
            tr.f13 = Round(r_.Real(5, 90), 1);
            t.treatments.push_back(tr);
        }
        sum_.treatments += treatments;
        rows.push_back(std::move(t));
    }
    sum_.pdTests += n;
    rb_.SetPdTests(wsn_, rows, DateFor(KindPdTest, recent_[KindPdTest]));
}

void WellMaker::FmTests() {
    static const char* const kRecovered[] = {"DRILLING MUD", "MUD CUT OIL", "OIL CUT MUD",
                                             "SALT WATER",   "GAS CUT MUD", "CLEAN OIL",
                                             "MUDDY WATER"};
    std::vector<kovra::FmTestData> rows;
    int n = r_.Int(1, 3);
    for (int i = 0; i < n; ++i) {
        kovra::FmTestData t;
        t.name = Fmt("DST %d", i + 1);
        // Test 0 starts at the pay top. Later tests are moved up by 0 to 300 ft times their index.
        t.top = Round(payTop_ - r_.Real(0, 300) * i, 1);
        t.bottom = Round(t.top + r_.Real(20, 90), 1);
        t.date = spudDate_ + r_.Int(5, 40);
        t.formation = kTops[payTop_index_].shortText;
        // The first value of a is the top depth times 0.52, rounded, and the last is 5 less.
        // Example: top 5000 gives 2600 and 2595.
        double hydro = Round(t.top * 0.52, 0);
        t.a = {hydro,
               Round(r_.Real(50, 900), 0),
               Round(r_.Real(900, 4000), 0),
               Round(r_.Real(100, 1500), 0),
               Round(r_.Real(900, 4000), 0),
               hydro - 5};
        t.a12 = Round(r_.Real(90, 260), 0);
        t.b1 = Round(r_.Real(15, 120), 0);
        t.b2 = Round(r_.Real(30, 180), 0);
        t.b3 = r_.Chance(0.5) ? "STRONG BLOW" : "WEAK BLOW";
        t.b4 = r_.Chance(0.3) ? "GTS 12 MIN" : "";
        t.b5 = r_.Chance(0.2) ? "MISRUN" : "";
        t.remarks = r_.Chance(0.3) ? "Packer held.\r\nSampler: 2,400 cc oil and gas" : "";
        int recs = r_.Int(1, 5);
        for (int k = 0; k < recs; ++k) {
            kovra::RecoveryData rec;
            rec.amount = r_.Chance(0.95) ? Round(r_.Real(30, 1800), 2) : NullValue;
            rec.unit = r_.Chance(0.8) ? "FT" : "BBL";
            rec.description = r_.Pick(kRecovered);
            t.recoveries.push_back(rec);
        }
        sum_.recoveries += recs;
        rows.push_back(std::move(t));
    }
    sum_.fmTests += n;
    rb_.SetFmTests(wsn_, rows, DateFor(KindFmTest, recent_[KindFmTest]));
}

void WellMaker::Shows() {
    static const char* const kShowTexts[] = {"Fair oil show, yellow fluorescence, streaming cut",
                                             "Trace gas kick 45 units over background",
                                             "Good odor, spotty stain, slow cut",
                                             "  Dead oil stain in fractures  ",
                                             "Gas show 220 units, mud weight 9.6",
                                             "No show"};
    std::vector<kovra::ShowData> rows;
    int n = r_.Int(1, 4);
    for (int i = 0; i < n; ++i) {
        kovra::ShowData s;
        s.text = r_.Pick(kShowTexts);
        // The top is drawn from 50 ft below the pay top to 800 ft above it.
        s.top = Round(payTop_ - r_.Real(-50, 800), 0);
        // 15% of shows have no bottom. The others span 2 to 60 ft.
        s.bottom = r_.Chance(0.85) ? Round(s.top + r_.Real(2, 60), 0) : NullValue;
        // The four flags are drawn independently, with chances of 60, 40, 30 and 10%.
        s.flagWord =
            kovra::ShowFlagWord(r_.Chance(0.6), r_.Chance(0.4), r_.Chance(0.3), r_.Chance(0.1));
        rows.push_back(s);
    }
    sum_.shows += n;
    rb_.SetShows(wsn_, rows, DateFor(KindShow, recent_[KindShow]));
}

// One or two cores cut back to back, starting up to 60 ft above the pay top. Recovery is 60% to
// 100% of the cut length.
void WellMaker::Cores() {
    std::vector<kovra::CoreData> rows;
    int n = r_.Int(1, 2);
    double top = payTop_ - r_.Real(0, 60);
    for (int i = 0; i < n; ++i) {
        kovra::CoreData c;
        c.name = Fmt("CORE %d", i + 1);
        c.formation = kTops[payTop_index_].shortText;
        c.top = Round(top, 1);
        c.bottom = Round(top + r_.Real(20, 60), 1);
        c.date = spudDate_ + r_.Int(5, 40);
        c.recovered = Round((c.bottom - c.top) * r_.Real(0.6, 1.0), 1);
        c.description = r_.Chance(0.5) ? "Fine-grained sandstone, cross-bedded" : "Dolomite, vuggy";
        c.kind = r_.Chance(0.8) ? "CONV" : "SIDEWALL";
        c.remarks = r_.Chance(0.3) ? "Core analysis on file.\r\nPlugs every foot." : "";
        top = c.bottom;
        rows.push_back(c);
    }
    sum_.cores += n;
    rb_.SetCores(wsn_, rows, DateFor(KindCore, recent_[KindCore]));
}

void WellMaker::Tops() {
    // The formations above total depth; each is picked on most wells.
    std::vector<int> picked;
    for (int k = 0; k < kTopCount; ++k) {
        double depth = td_ * (0.12 + 0.78 * k / kTopCount);
        // The pay formation is always picked. The others each have a 70% chance. Candidate depths
        // use the same formula as payTop_ in Make, without the jitter.
        if (depth < td_ && (k == payTop_index_ || r_.Chance(0.7))) picked.push_back(k);
    }
    // A list that ends up empty falls back to the first top, so every well carrying tops writes at
    // least one.
    if (picked.empty()) picked.push_back(0);
    std::vector<bool> recent = RecentInstances(KindTop, static_cast<int>(picked.size()));
    for (std::size_t i = 0; i < picked.size(); ++i) {
        int k = picked[i];
        kovra::ZoneValue v;
        // The pay top reuses payTop_ exactly, so the tops zone agrees with the perforations and
        // tests.
        if (k == payTop_index_) {
            v.value = payTop_;
        } else if (r_.Chance(0.03)) {
            v.value = NullValue;  // picked but not measured: a note instead of a depth
            v.text = r_.Chance(0.5) ? "FAULTED" : "ABSENT";
        } else {
            v.value = Round(td_ * (0.12 + 0.78 * k / kTopCount) + r_.Real(-60, 60), 1);
        }
        if (r_.Chance(0.05)) v.remarks = "Pick revised from\r\nlog correlation";
        // Each pick is a separate entry with its own date. RecentInstances marks one or two of
        // them as changed when tops are recent.
        pb_.SetZoneValue(kTopsZone, kFirstTopItem + k, wsn_, v, DateFor(KindTop, recent[i]));
        ++sum_.topValues;
    }
}

// Gathers the values first and counts them, then draws the recent instances over that count. The
// recent marks therefore spread over both zones.
void WellMaker::ZoneItems() {
    // Well data zone: elevations, dates, depth and status.
    struct Value {
        std::int32_t zone, item;
        kovra::ZoneValue v;
    };
    std::vector<Value> values;
    auto num = [](double v) {
        kovra::ZoneValue z;
        z.value = v;
        return z;
    };
    values.push_back({kWellDataZone, WellDataItem::KellyBushing, num(kb_)});
    // The derrick floor is written on 30% of wells, 1 to 3 ft below kelly bushing.
    if (r_.Chance(0.3))
        values.push_back(
            {kWellDataZone, WellDataItem::DerrickFloor, num(Round(kb_ - r_.Real(1, 3), 1))});
    values.push_back({kWellDataZone, WellDataItem::Ground, num(ground_)});
    // Spud and completion dates are stored as plain serial day numbers in the date items.
    values.push_back({kWellDataZone, 4, num(spudDate_)});
    values.push_back({kWellDataZone, WellDataItem::TotalDepth, num(td_)});
    if (r_.Chance(0.9)) values.push_back({kWellDataZone, 6, num(completionDate_)});
    kovra::ZoneValue status;
    status.text = producer_ ? "PROD" : r_.Pick(kStatus);
    values.push_back({kWellDataZone, 7, status});
    // Reservoir zone on about half of these wells.
    if (r_.Chance(0.45)) {
        values.push_back({kReservoirZone, 201, num(Round(r_.Real(0.04, 0.28), 3))});
        values.push_back({kReservoirZone, 202, num(Round(r_.Real(0.15, 0.9), 3))});
        // Net pay is the pay thickness from Make, so it matches the interval the tests report.
        values.push_back({kReservoirZone, 203, num(Round(payBase_ - payTop_, 1))});
        kovra::ZoneValue lith;
        lith.text = r_.Chance(0.5) ? "SS" : r_.Chance(0.5) ? "LS" : "DOL";
        lith.remarks = r_.Chance(0.2) ? "From cuttings\r\nand core" : "";
        values.push_back({kReservoirZone, 204, lith});
        if (r_.Chance(0.5))
            values.push_back({kReservoirZone, 205, num(completionDate_ + r_.Int(10, 900))});
    }
    // recent has one entry per collected value, in the same order as values.
    std::vector<bool> recent = RecentInstances(KindZoneItem, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        pb_.SetZoneValue(values[i].zone, values[i].item, wsn_, values[i].v,
                         DateFor(KindZoneItem, recent[i]));
        ++sum_.zoneValues;
    }
}

void WellMaker::Logs() {
    // Two to four curves over the lower part of the hole, half-foot samples.
    std::vector<int> curves;
    for (int k = 0; k < static_cast<int>(std::size(kLogs)); ++k) {
        // Gamma ray is always logged. Each other curve has a 45% chance.
        if (k == 0 || r_.Chance(0.45)) curves.push_back(k);
    }
    std::vector<bool> recent = RecentInstances(KindLog, static_cast<int>(curves.size()));
    double step = 0.5;
    int count = r_.Int(2000, 6000);
    // count samples at half a foot cover count/2 ft ending near TD, but never starting above 100
    // ft. Example: TD 9000 and count 4000 give a top of 7000.
    double top = Round(std::max(100.0, td_ - count * step), 1);
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const LogDef& def = kLogs[curves[i]];
        kovra::LogData d;
        d.field6 = 1;
        d.top = top;
        d.step = step;
        // The base is the depth of the last sample. With top 7000, step 0.5 and count 4000, that
        // is 8999.5.
        d.base = top + step * (count - 1);
        d.absent = -999.25;
        d.samples.resize(static_cast<std::size_t>(count));
        double trend = 0;
        for (int j = 0; j < count; ++j) {
            // A slowly wandering trend: each sample keeps 97% of the previous trend and adds a
            // small share of fresh noise. Curves therefore drift instead of jumping.
            trend = 0.97 * trend + 0.03 * r_.Normal();
            double v = def.base + def.spread * (trend * 3 + 0.15 * r_.Normal());
            // The first eight samples are always absent, and later ones are absent with the
            // curve's absentShare.
            d.samples[static_cast<std::size_t>(j)] =
                (j < 8 || r_.Chance(def.absentShare)) ? d.absent : Round(v, 4);
        }
        pb_.SetLogData(wsn_, def.lsn, d, DateFor(KindLog, recent[i]));
        ++sum_.logCurves;
        sum_.logSamples += count;
    }
}

void WellMaker::Production() {
    // Oil, gas and water from first production to the current month with a
    // declining rate and some shut-in months.
    int fy, fm, fd, ty, tm, td;
    // Production starts in the month of completion plus 30 days. It ends before the current month.
    CivilDate(static_cast<std::int32_t>(completionDate_) + 30, fy, fm, fd);
    CivilDate(dates_.Today(), ty, tm, td);
    (void)fd;
    (void)td;
    // Long histories are cut to the last 15 years.
    if (fy < ty - 14) {
        // Example: in 2024 anything before 2010 starts at January 2010.
        fy = ty - 14;
        fm = 1;
    }
    // Oil and gas are always written. Water is added in 80% of cases.
    int streams = r_.Chance(0.8) ? 3 : 2;
    std::vector<bool> recent = RecentInstances(KindProduction, streams);
    double qi = r_.Real(300, 9000);  // first month's oil, bbl
    double decline = r_.Real(0.01, 0.06);
    double gor = r_.Real(0.5, 6.0);  // mcf per bbl
    double wor = r_.Real(0.2, 3.0);
    for (int s = 0; s < streams; ++s) {
        double factor = s == 0 ? 1.0 : s == 1 ? gor : wor;
        // Each stream reseeds an identical generator, so the shut-in draws, and with them the
        // shut-in months, are the same for oil, gas and water.
        Rng sr(WellSeed(o_.seed ^ 0x5a5a5a5a5a5a5a5aull, wsn_));  // shut-ins agree over streams
        double date = DateFor(KindProduction, recent[static_cast<std::size_t>(s)]);
        int months = 0;
        for (int y = fy; y <= ty; ++y) {
            kovra::ProdMonths pm;
            for (int m = 1; m <= 12; ++m) {
                bool before = y == fy && m < fm;
                bool after = y == ty && m >= tm;  // the current month is not reported yet
                // Drawn for every month, even months outside the range, so the sequence stays
                // aligned across streams.
                bool shutIn = sr.Chance(0.04);
                if (before || after || shutIn) {
                    pm[static_cast<std::size_t>(m - 1)] = -NullValue;
                    continue;
                }
                // Rate declines with the count of producing months, so shut-ins pause the decline.
                // Example: qi 1000 with a decline of 0.03 gives about 741 after ten producing
                // months, times the stream factor and ±10% noise.
                double q = qi * std::exp(-decline * months) * factor * r_.Real(0.9, 1.1);
                pm[static_cast<std::size_t>(m - 1)] = Round(q, 3);
                ++months;
            }
            // In January of the current year every month is in the future, so that year is not
            // written.
            if (y == ty && tm == 1) break;  // nothing to report yet this year
            pb_.SetProdYear(wsn_, kStreams[s].id, y, pm, date);
            ++sum_.prodYears;
        }
        ++sum_.prodStreams;
    }
}

// ---- project ----

void RemoveIfExists(const fs::path& p) {
    // A missing file is not treated as an error. Only a failed removal throws.
    std::error_code ec;
    fs::remove(p, ec);
    if (ec) throw std::runtime_error("cannot remove " + p.string() + ": " + ec.message());
}

// Rejects bad options before anything is written to disk.
void CheckOptions(const Options& o) {
    if (o.dir.empty()) throw std::runtime_error("no project folder given");
    if (o.wells < 1) throw std::runtime_error("the number of wells must be at least 1");
    if (o.wells > 10000000) throw std::runtime_error("at most 10,000,000 wells");
    if (o.days < 1 || o.days > 3650)
        throw std::runtime_error("the change window must be 1 to 3650 days");
    // Written in negated form so that NaN also fails the check.
    if (!(o.changedShare >= 0 && o.changedShare <= 1))
        throw std::runtime_error("the changed share must lie between 0 and 1");
    if (!(o.logShare >= 0 && o.logShare <= 1))
        throw std::runtime_error("the log share must lie between 0 and 1");
    // The name becomes both a file name and a folder name under dir, so separators and dot names
    // are refused.
    if (o.name.empty() || o.name.find_first_of("/\\") != std::string::npos || o.name == "." ||
        o.name == "..")
        throw std::runtime_error("the project name must be a plain file name: \"" + o.name + "\"");
}

}  // namespace

// Checks the options, prepares the folder, then writes projection, zones, logs, streams and all
// wells in one transaction. Afterwards it reports counts and the size on disk.
Summary BuildSampleProject(const Options& o) {
    CheckOptions(o);
    auto start = std::chrono::steady_clock::now();
    Summary sum;
    LocalNow now = Now();
    // A nonzero o.today fixes the day, which makes builds repeatable across days.
    std::int32_t today = o.today != 0 ? o.today : now.day;
    // With a fixed day, dates on today may reach 0.99 of the day. Otherwise the current time is
    // floored at one second, so a build just after midnight still gets a nonzero cap.
    double nowFraction = o.today != 0 ? 0.99 : std::max(now.fraction, 1.0 / 86400);
    ChangeDates dates(today, o.days, nowFraction);
    sum.today = today;
    sum.firstWindowDay = dates.FirstWindowDay();

    std::error_code ec;
    fs::create_directories(o.dir, ec);
    if (ec) throw std::runtime_error("cannot create " + o.dir.string() + ": " + ec.message());
    sum.iniPath = o.dir / (o.name + ".ini");
    sum.dataDir = o.dir / o.name;
    sum.databasePath = sum.dataDir / kovra::kProjectDatabaseFileName;
    // Replace removes the INI, the database and its sidecar files. Without replace, an existing
    // INI or database stops the build.
    if (o.replace) {
        RemoveIfExists(sum.iniPath);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            RemoveIfExists(sum.databasePath.string() + suffix);
    } else if (fs::exists(sum.iniPath) || fs::exists(sum.databasePath)) {
        throw std::runtime_error("a project already exists at " + sum.iniPath.string() +
                                 " (use --replace to build it again)");
    }

    // PublicDir is written relative to the INI file's folder, so the project can
    // be moved as a whole.
    {
        // The builder lives only in this block, so the database is closed before the sizes are
        // measured below.
        kovra::ProjectBuilder pb = kovra::ProjectBuilder::Create(sum.iniPath, fs::path(o.name));
        // A negative cache size is in KiB, here 256 MiB. The rollback journal is used only while
        // building.
        sqlite3_exec(pb.Db(), "PRAGMA cache_size = -262144; PRAGMA journal_mode = DELETE", nullptr,
                     nullptr, nullptr);
        kovra::RecordBuilder rb(pb);
        // Set before Begin. It follows the inverse of the projectDates option.
        pb.SetImportMode(!o.projectDates);
        pb.Begin();

        kovra::ProjectionData proj;
        proj.system = "UTM";
        proj.zone = "14N";
        proj.datum = "NAD83";
        proj.units = "m";
        proj.centralMeridian = -99;
        proj.originLatitude = 0;
        proj.falseEasting = 500000;
        proj.falseNorthing = 0;
        proj.scaleFactor = 0.9996;
        rb.SetProjection(proj);

        // Zones, fields, logs and streams are registered before any well writes values that refer
        // to them.
        pb.AddZone(kTopsZone, "Formation Tops");
        for (int k = 0; k < kTopCount; ++k)
            pb.AddZoneField(kTopsZone, kFirstTopItem + k, 'Z', kTops[k].name, kTops[k].shortText);
        pb.AddZone(kWellDataZone, "Well Data");
        for (const ItemDef& d : kWellDataItems)
            pb.AddZoneField(kWellDataZone, d.id, d.kind, d.name, d.shortText);
        pb.AddZone(kReservoirZone, "Reservoir");
        for (const ItemDef& d : kReservoirItems)
            pb.AddZoneField(kReservoirZone, d.id, d.kind, d.name, d.shortText);
        for (const LogDef& d : kLogs)
            pb.AddLog(d.lsn, d.name);
        for (const StreamDef& d : kStreams)
            pb.AddProdStream(d.id, d.name);

        WellMaker maker(o, dates, pb, rb, sum);
        // WSNs step by 3: index 0 gets 1001 and index 1 gets 1004.
        for (std::int32_t i = 0; i < o.wells; ++i) {
            // WSNs with gaps, as a project that has seen deletions has.
            maker.Make(i, 1001 + i * 3);
        }
        // A single commit covers every well. The journal mode is switched to WAL only after it.
        pb.Commit();
        // The write-ahead log is the project's normal mode (an editor and the scanner
        // share it); during the one building transaction a rollback journal saves
        // writing every page twice.
        sqlite3_exec(pb.Db(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    }  // the record builder's statements and the database are closed here

    sum.projectDates = o.projectDates;
    sum.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sum.databaseBytes = 0;
    // Adds the main database and WAL sizes. A missing file sets ec and is skipped.
    for (const char* suffix : {"", "-wal"}) {
        auto size = fs::file_size(sum.databasePath.string() + suffix, ec);
        if (!ec) sum.databaseBytes += static_cast<std::int64_t>(size);
    }
    return sum;
}

// Builds a one-paragraph report from the counts. Dates are turned back into year-month-day through
// CivilDate.
std::string Summary::Text() const {
    auto date = [](std::int32_t serial) {
        int y, m, d;
        CivilDate(serial, y, m, d);
        return Fmt("%04d-%02d-%02d", y, m, d);
    };
    std::ostringstream s;
    s << "Built " << iniPath.string() << " (data directory " << dataDir.string() << "): " << wells
      << " wells; " << locations << " locations (" << texLocs << " TEXLOC, " << offLocs
      << " OFFLOC, " << conLocs << " CONLOC blocks, " << neLocs << " NE locations); "
      << deviatedWells << " deviated wells with " << surveyStations << " survey stations; "
      << casings << " casing strings, " << liners << " liners, " << cements << " cement jobs, "
      << perfs << " perforations; " << pdTests << " production tests with " << treatments
      << " treatments, " << fmTests << " formation tests with " << recoveries << " recoveries, "
      << shows << " shows, " << cores << " cores; " << topValues << " formation tops, "
      << zoneValues << " zone item values; " << logCurves << " log curves with " << logSamples
      << " samples; " << prodStreams << " production streams over " << prodYears
      << " stream-years. Changes dated " << date(firstWindowDay) << " to " << date(today) << ":";
    // One count per kind in kind order, the first preceded by a space and the rest by commas.
    for (int k = 0; k < KindCount; ++k) {
        s << (k == 0 ? " " : ", ") << recentChanges[k] << " " << KindName(k);
    }
    // Notes the effect of a build without project dates on scans.
    if (!projectDates) {
        s << " (no project-wide dates: a scan finds the tops, zone item and log changes only"
             " after the date table population)";
    }
    s << Fmt(". Database %.1f MB, built in %.1f s.", databaseBytes / 1048576.0, seconds);
    return s.str();
}

}  // namespace sample
