// Lists of the open project: its wells, zones, zone fields, logs and
// production streams, and the WSN list file of a list-mode run.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "store.h"

namespace fs = std::filesystem;

namespace kovra {

using namespace detail;

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// A WSN: optional sign and decimal digits, within the signed 32-bit range, not 0.
bool ParseWsn(const std::string& t, std::int32_t& wsn) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return false;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max() || v == 0) return false;
    wsn = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

// ======================= lists =======================

std::int32_t SVDBGetWSNCount(std::int32_t kind) {
    Project* p = Proj();
    if (!p || kind != 1) return 0;
    CheckFresh();
    store::Statement* s = detail::Prepared(kWellCount, "SELECT count(*) FROM wells");
    if (!s) return 0;
    detail::StmtReset r(s);
    if (!Row(s)) return 0;
    p->reportedWellCount = s->Int(0);
    return p->reportedWellCount;
}

// No capacity is passed: the caller sized the array with the count that
// SVDBGetWSNCount(1) reported, so at most that many WSNs are written (none when
// no count was asked for in this project).
std::int32_t SVDBGetWSNListC(std::int32_t* wells) {
    Project* p = Proj();
    if (!p || !wells || p->reportedWellCount <= 0) return 0;
    store::Statement* s = detail::Prepared(kWellList, "SELECT wsn FROM wells ORDER BY wsn");
    if (!s) return 0;
    detail::StmtReset r(s);
    std::int32_t n = 0;
    while (n < p->reportedWellCount && Row(s))
        wells[n++] = s->Int(0);
    return n;
}

namespace {
std::int32_t FillList(int slot, const char* sql, const std::int32_t* keys, int nkeys,
                      std::int32_t capacity, std::int32_t* out) {
    if (!Proj() || !out || capacity <= 0) return 0;
    CheckFresh();
    store::Statement* s = detail::Prepared(slot, sql);
    if (!s) return 0;
    detail::StmtReset r(s);
    for (int i = 0; i < nkeys; ++i)
        s->BindInt(i + 1, keys[i]);
    std::int32_t n = 0;
    while (n < capacity && Row(s))
        out[n++] = s->Int(0);
    return n;
}
}  // namespace

// Every zone of the project in ascending id. The selector (0 or 999 from the
// callers) does not narrow the list.
std::int32_t SVDBGetZoneList(std::int32_t capacity, std::int32_t /*selector*/,
                             std::int32_t* zones) {
    return FillList(kZoneList, "SELECT zone_id FROM zones ORDER BY zone_id", nullptr, 0, capacity,
                    zones);
}

std::int32_t SVDBGetZoneFieldList(std::int32_t zoneId, std::int32_t capacity, std::int32_t* items) {
    return FillList(kZoneFieldList,
                    "SELECT item_id FROM zone_fields WHERE zone_id = ?1 ORDER BY item_id", &zoneId,
                    1, capacity, items);
}

std::int32_t SVDBLogGetLSNList(std::int32_t capacity, std::int32_t* lsns) {
    return FillList(kLsnList, "SELECT lsn FROM log_defs ORDER BY lsn", nullptr, 0, capacity, lsns);
}

std::int32_t SVDBMoProdGetIDList(std::int32_t capacity, std::int32_t* streams) {
    return FillList(kStreamList, "SELECT stream_id FROM prod_streams ORDER BY stream_id", nullptr,
                    0, capacity, streams);
}

// WSN list file: text, one WSN per line (optional sign, decimal digits, blanks
// and tabs around it allowed, CR LF or LF line ends, a UTF-8 byte order mark at
// the start skipped). Blank lines are ignored. Any other line makes the whole
// file unusable: the result is 0, so the caller reports that no well was read
// rather than scanning a list that silently lost wells. WSN 0 (the key of the
// project-wide entries) is not a well and counts as such a line. A WSN listed
// twice is taken once, at its first place; the file's order is kept.
// A relative path is taken relative to the directory that was current when the
// open project was opened (the run's folder), not the project's data directory.
// wells == nullptr: counting call. At most `capacity` WSNs are counted or written.
std::int32_t SVLoadWSNList(const char* path, std::int32_t capacity, std::int32_t* wells,
                           std::int32_t /*flags*/) {
    if (!path || !*path || capacity <= 0) return 0;
    fs::path file(path);
    Project* p = Proj();
    if (file.is_relative() && p && p->restoreCwd) file = p->savedCwd / file;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return 0;
    std::vector<std::int32_t> list;
    std::unordered_set<std::int32_t> seen;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
            static_cast<unsigned char>(line[1]) == 0xBB &&
            static_cast<unsigned char>(line[2]) == 0xBF)
            line.erase(0, 3);
        first = false;
        std::string t = Trim(line);
        if (t.empty()) continue;
        std::int32_t wsn;
        if (!ParseWsn(t, wsn)) return 0;
        if (seen.insert(wsn).second) list.push_back(wsn);
    }
    if (in.bad()) return 0;
    std::size_t n = std::min<std::size_t>(list.size(), static_cast<std::size_t>(capacity));
    if (wells) std::copy_n(list.begin(), n, wells);
    return static_cast<std::int32_t>(n);
}

}  // namespace kovra
