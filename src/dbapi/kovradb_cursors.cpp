// The cursor mechanisms of the project database library: the group cursors of
// SQLite and server projects (see kovradb_cursors.h) and a server's windows of
// wells (detail::WellWindow), with the changed wells the windows read in sets.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovradb_cursors.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "store.h"

namespace kovra {

using namespace detail;

namespace {

// A closed cursor opens (seeks) once its group has been asked this many times in
// ascending order; until then, and for requests in no order, one lookup of the
// asked row answers, which costs less than a seek of the stepping statement.
constexpr int kOpenAfterAscending = 2;

// Rows stepped over for one request before the cursor seeks instead, and the
// cursors open at once per kind (0: each kind's own); see detail::SetCursorLimits.
int g_cursorSkip = detail::kCursorSkip;
std::size_t g_cursorRoom = 0;
// Whether windows read changed wells by sets, and the wells of a set statement
// (0: kSetChunk); see detail::SetSetReads.
bool g_setReads = true;
std::size_t g_setChunk = 0;
}  // namespace

namespace detail {

void PutBack(Cursor& c) {
    if (c.open && c.stmt) c.stmt->Reset();
    c.open = false;
    c.lastAsked = std::numeric_limits<std::int32_t>::min();
    c.ascending = 0;
}

void CursorPool::ResetAll() {
    for (Cursor& c : cursors)
        PutBack(c);
    if (lookupOpen) lookup->Reset();
    lookupOpen = false;
}

// Prepares a statement kept for the project's life into s; false (and the error
// kept) when it does not prepare.
bool PrepareKept(Project* p, const char* sql, std::unique_ptr<store::Statement>& s) {
    s = p->conn->Prepare(sql);
    return s != nullptr;
}

std::int32_t WindowRows(const Project* p) {
    return p->conn->IsServer() ? kServerWindow : -1;
}

void BindGroup(int groupKeys, store::Statement* s, std::uint64_t group, std::int32_t wsn) {
    if (groupKeys >= 1)
        s->BindInt(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(group >> 32)));
    if (groupKeys >= 2)
        s->BindInt(2, static_cast<std::int32_t>(static_cast<std::uint32_t>(group)));
    s->BindInt(groupKeys + 1, wsn);
}


}  // namespace detail

namespace {

// Rows a request may step over before the cursor seeks instead: SQLite steps
// row by row through the file, a server's window is in memory already.
int SkipLimit(const Project* p) {
    return p->conn->IsServer() && g_cursorSkip > 0 ? std::numeric_limits<int>::max()
                                                   : g_cursorSkip;
}

// The same and the window (the parameter after the WSN) for a cursor's statement.
// The rows cursor c's statement reads at a time (-1: no limit).
std::int32_t CursorWindow(const Cursor& c) {
    return c.window ? c.window : WindowRows(Proj());
}

void BindWindow(int groupKeys, const Cursor& c, std::int32_t wsn) {
    BindGroup(groupKeys, c.stmt.get(), c.group, wsn);
    c.stmt->BindInt(groupKeys + 2, CursorWindow(c));
}

}  // namespace

namespace detail {

bool StepCursor(Cursor& c) {
    const int rc = c.stmt->Step();
    if (rc == store::kRow) {
        c.rowWsn = c.stmt->Int(0);
        ++c.windowRows;
        return true;
    }
    if (rc == store::kDone) {
        if (c.windowRows == CursorWindow(c))
            c.windowEnd = true;
        else
            c.atEnd = true;
        return true;
    }
    c.stmt->Reset();
    c.open = false;
    return false;
}

bool SeekCursor(int groupKeys, Cursor& c, std::int32_t wsn) {
    c.stmt->Reset();
    BindWindow(groupKeys, c, wsn);
    c.seekWsn = wsn;
    c.open = true;
    c.atEnd = false;
    c.windowEnd = false;
    c.windowRows = 0;
    return StepCursor(c);
}

bool MoveCursor(int groupKeys, Cursor& c, std::int32_t wsn, int skipLimit) {
    // The cursor stands on the first row with a WSN >= the last request, or past
    // the end; rows before it are known, so a request below it needs a seek.
    if (!c.open || wsn < c.lastAsked) return SeekCursor(groupKeys, c, wsn);
    int skipped = 0;
    while (!c.atEnd && (c.windowEnd || c.rowWsn < wsn)) {
        if (c.windowEnd || ++skipped > skipLimit) return SeekCursor(groupKeys, c, wsn);
        if (!StepCursor(c)) return false;
    }
    return true;
}

}  // namespace detail

namespace {

// One lookup of the row (group, wsn) by the pool's lookup statement, which stays
// on the row until the pool's next lookup or reset. nullptr when there is none
// or the read failed (the error is kept).
store::Statement* LookupRow(CursorPool& pool, std::uint64_t group, std::int32_t wsn) {
    Project* p = Proj();
    if (!pool.lookup) {
        if (!PrepareKept(p, pool.lookupSql, pool.lookup)) return nullptr;
    } else if (pool.lookupOpen) {
        pool.lookup->Reset();
    }
    BindGroup(pool.groupKeys, pool.lookup.get(), group, wsn);
    pool.lookupOpen = true;
    if (pool.lookup->Step() == store::kRow) return pool.lookup.get();
    pool.lookup->Reset();
    pool.lookupOpen = false;
    return nullptr;
}

}  // namespace

namespace detail {

// The statement of the pool's cursor over group (a, b), standing on the row of
// wsn, or nullptr when the group has no row for it (or the read failed; the
// error is kept). The row's columns stay readable until the next call on the
// same pool.
store::Statement* CursorRow(CursorPool& pool, std::int32_t a, std::int32_t b, std::int32_t wsn) {
    Project* p = Proj();
    if (!p) return nullptr;
    const std::uint64_t group = Key2(a, b);
    auto& cs = pool.cursors;
    Cursor* c = nullptr;
    if (pool.last < cs.size() && cs[pool.last].group == group && cs[pool.last].stmt) {
        c = &cs[pool.last];
    } else {
        for (std::size_t i = 0; i < cs.size(); ++i)
            if (cs[i].group == group && cs[i].stmt) {
                c = &cs[i];
                pool.last = i;
                break;
            }
    }
    if (!c) {
        std::size_t take = cs.size();
        if (cs.size() < (g_cursorRoom ? g_cursorRoom : pool.room)) {
            cs.emplace_back();
        } else {
            take = 0;
            for (std::size_t i = 1; i < cs.size(); ++i)
                if (cs[i].lastUse < cs[take].lastUse) take = i;
        }
        c = &cs[take];
        pool.last = take;
        if (!c->stmt) {
            if (!PrepareKept(p, pool.sql, c->stmt)) return nullptr;
        } else if (c->open) {
            c->stmt->Reset();
        }
        c->group = group;
        c->open = false;
        c->lastAsked = std::numeric_limits<std::int32_t>::min();
        c->ascending = 0;
    }
    c->lastUse = ++p->caches.tick;
    c->ascending = wsn > c->lastAsked ? std::min(c->ascending + 1, kOpenAfterAscending) : 0;
    const int skipLimit = SkipLimit(p);
    if ((!c->open || wsn < c->lastAsked) && c->ascending < kOpenAfterAscending &&
        skipLimit > 0) {
        // No order seen yet: a lookup of the row; the cursor stays where it is.
        if (c->open) {
            c->stmt->Reset();
            c->open = false;
        }
        c->lastAsked = wsn;
        return LookupRow(pool, group, wsn);
    }
    if (!MoveCursor(pool.groupKeys, *c, wsn, skipLimit)) return nullptr;
    c->lastAsked = wsn;
    return !c->atEnd && c->rowWsn == wsn ? c->stmt.get() : nullptr;
}

WellWindow::WellWindow(const char* windowSql, const char* wellSql, int keys, int rows,
                       const char* setSql, ChangeKind kind)
    : windowSql_(windowSql), wellSql_(wellSql), setSql_(setSql), keys_(keys), kind_(kind) {
    window_.window = rows;
    set_.window = -1;  // a set statement reads its chunk to the end
    if (setSql) {
        // The list parameter as SQLite reads it: a JSON array of the WSNs.
        liteSetSql_ = setSql;
        static constexpr std::string_view kAny = " = ANY(CAST(?";
        static constexpr std::string_view kAnyEnd = " AS text)::bigint[])";
        const std::size_t at = liteSetSql_.find(kAny);
        const std::size_t end = at == std::string::npos ? at : liteSetSql_.find(kAnyEnd, at);
        if (end != std::string::npos) {
            const std::string param =
                liteSetSql_.substr(at + kAny.size(), end - at - kAny.size());
            liteSetSql_.replace(at, end + kAnyEnd.size() - at,
                                " IN (SELECT value FROM json_each(?" + param + "))");
        } else {
            liteSetSql_.clear();  // not a list read this store knows: no set on SQLite
        }
    }
}

bool ServerProject() {
    const Project* p = Proj();
    return p && p->conn->IsServer();
}

const ChangeKind* WellWindow::SetFor(std::int32_t wsn) const {
    const bool server = ServerProject();
    if (!g_setReads || !setSql_ || (!server && liteSetSql_.empty())) return nullptr;
    // A server also reads a well changed in another way by the chunk of all
    // changed wells, which saves its round trips; SQLite would read rows of
    // wells not asked for.
    static const ChangeKind anyData{};
    for (const ChangeKind* k : {&kind_, &anyData}) {
        if (k == &anyData && !server) break;
        const std::vector<std::int32_t>& wells = ChangedWells(*k);
        if (std::binary_search(wells.begin(), wells.end(), wsn)) return k;
    }
    return nullptr;
}

bool WellWindow::ReadsBySet(std::int32_t key1, std::int32_t key2, std::int32_t wsn) const {
    if (keys_ < 2) key2 = 0;
    if (keys_ < 1) key1 = 0;
    const std::uint64_t group = Key2(key1, key2);
    // On SQLite a set only goes forward: a well asked again (a test and then the
    // read of a record, a well's streams and years in turn) is read by the
    // caller's own statement, which reads no more than it asks.
    if (asked_ && group == lastGroup_ && wsn <= lastAsked_ && !ServerProject()) return false;
    if (asked_ && group == lastGroup_ && cur_ == &set_ && set_.open && wsn > lastAsked_ &&
        std::binary_search(chunk_.begin(), chunk_.end(), wsn))
        return true;
    return SetFor(wsn) != nullptr;
}

bool WellWindow::SeekWindow(std::uint64_t group, std::int32_t wsn) {
    Project* p = Proj();
    if (!p) return false;
    if (!window_.stmt && !PrepareKept(p, windowSql_, window_.stmt)) return false;
    if (set_.open) PutBack(set_);
    window_.group = group;
    cur_ = &window_;
    return SeekCursor(keys_, window_, wsn);
}

int WellWindow::StartWhole(std::uint64_t group, std::int32_t wsn) {
    Project* p = Proj();
    if (!p) return store::kFailed;
    if (!well_) {
        if (!PrepareKept(p, wellSql_, well_)) return store::kFailed;
    } else {
        well_->Reset();
    }
    BindGroup(keys_, well_.get(), group, wsn);
    return well_->Step();
}

// Wells of ChangedWells() one statement of a set reads at most. A server holds
// a statement's whole result in memory, so there a set reads as many wells as a
// quarter of the rows of its window hold at the rows per well its earlier chunks
// had (a log's window of 32 rows, whose rows hold the samples, reads 8 wells;
// survey stations, a hundred rows a well, some ten): what one read holds stays
// bounded by the window, whatever the project.
constexpr std::size_t kSetChunk = 2048;
constexpr std::size_t kLeastSetChunk = 8;
constexpr std::size_t kFirstSetChunk = 64;

bool WellWindow::SeekSet(std::uint64_t group, std::int32_t wsn, const ChangeKind& changes) {
    Project* p = Proj();
    if (!p) return false;
    const bool server = p->conn->IsServer();
    if (!set_.stmt) {
        if (!PrepareKept(p, server ? setSql_ : liteSetSql_.c_str(), set_.stmt)) return false;
    } else {
        set_.stmt->Reset();
    }
    if (window_.open) PutBack(window_);
    const std::vector<std::int32_t>& wells = ChangedWells(changes);
    auto from = std::lower_bound(wells.begin(), wells.end(), wsn);
    if (!chunk_.empty()) {
        setWells_ += chunk_.size();
        setRows_ += static_cast<std::size_t>(set_.windowRows);
    }
    std::size_t chunk = g_setChunk ? g_setChunk : kSetChunk;
    if (server && window_.window > 0) {
        // The first chunk is a small one, whose rows tell the next ones' size.
        const std::size_t rowsPerWell =
            setWells_ ? std::max<std::size_t>(1, (setRows_ + setWells_ - 1) / setWells_) : 0;
        const auto rows = static_cast<std::size_t>(window_.window) / 4;
        chunk = std::min(chunk, rowsPerWell ? std::max(kLeastSetChunk, rows / rowsPerWell)
                                            : kFirstSetChunk);
    }
    const auto to = from + static_cast<std::ptrdiff_t>(
                               std::min(chunk, static_cast<std::size_t>(wells.end() - from)));
    chunk_.assign(from, to);
    // "{w1,w2}" for a server's array, "[w1,w2]" for SQLite's json_each.
    std::string list(1, server ? '{' : '[');
    for (auto it = from; it != to; ++it) {
        if (it != from) list += ',';
        list += std::to_string(*it);
    }
    list += server ? '}' : ']';
    if (keys_ >= 1)
        set_.stmt->BindInt(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(group >> 32)));
    if (keys_ >= 2)
        set_.stmt->BindInt(2, static_cast<std::int32_t>(static_cast<std::uint32_t>(group)));
    set_.stmt->BindText(keys_ + 1, list);
    set_.group = group;
    set_.open = true;
    set_.atEnd = set_.windowEnd = false;
    set_.windowRows = 0;
    set_.seekWsn = wsn;
    cur_ = &set_;
    return StepCursor(set_);
}

const std::vector<std::int32_t>& ChangedWells(const ChangeKind& kind) {
    static const std::vector<std::int32_t> none;
    Project* p = Proj();
    if (!p) return none;
    const auto it = p->changedWells.find(kind);
    if (it == p->changedWells.end()) return none;
    Project::Changed& c = it->second;
    if (!c.sorted) {
        std::sort(c.wells.begin(), c.wells.end());
        c.wells.erase(std::unique(c.wells.begin(), c.wells.end()), c.wells.end());
        c.sorted = true;
    }
    return c.wells;
}

bool KeepsChangedWells() {
    const Project* p = Proj();
    return p && p->inRead;
}

void NoteChangedWell(const ChangeKind& kind, std::int32_t wsn) {
    Project* p = Proj();
    for (const ChangeKind& k : {kind, ChangeKind{}}) {
        Project::Changed& c = p->changedWells[k];
        if (!c.wells.empty() && c.wells.back() == wsn) continue;
        c.sorted = c.sorted && (c.wells.empty() || c.wells.back() < wsn);
        c.wells.push_back(wsn);
        if (k.kind == ChangeKind::AnyData) break;
    }
}

void WellWindow::Close() {
    PutBack(window_);
    PutBack(set_);
    if (well_) well_->Reset();
    cur_ = nullptr;
    asked_ = false;
    servedRow_ = -1;
}

namespace {
// Texts compare by pointer first (a slot's callers pass the same constant).
bool SameText(const char* a, const char* b) {
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

WellWindow* FaultedWindow(Project* p) {
    if (!p->faultedWindow) {
        p->faultedWindow = std::make_unique<WellWindow>(nullptr, nullptr, 0, 0);
        p->faultedWindow->MarkFaulted();
    }
    return p->faultedWindow.get();
}
}  // namespace

bool WellWindow::Matches(const char* windowSql, const char* wellSql, int keys, int rows,
                         const char* setSql, const ChangeKind& kind) const {
    return keys == keys_ && rows == window_.window && !(kind < kind_) && !(kind_ < kind) &&
           SameText(windowSql, windowSql_) && SameText(wellSql, wellSql_) &&
           SameText(setSql, setSql_);
}

WellWindow* Window(int slot, const char* windowSql, const char* wellSql, int keys, int rows,
                   const char* setSql, ChangeKind kind) {
    Project* p = Proj();
    if (!p || slot < 0 || slot >= kWindowSlotCount) return nullptr;
    auto& w = p->windows[static_cast<std::size_t>(slot)];
    if (!w) {
        w = std::make_unique<WellWindow>(windowSql, wellSql, keys, rows, setSql, kind);
    } else if (!w->Matches(windowSql, wellSql, keys, rows, setSql, kind)) {
        KeepLibraryFault("window slot " + std::to_string(slot) +
                         " was asked for two different reads");
        return FaultedWindow(p);
    }
    return w.get();
}

WellWindow* GroupWindow(int kind, std::int32_t key1, std::int32_t key2, const char* windowSql,
                        const char* wellSql, int keys, int rows, const char* setSql,
                        ChangeKind changes) {
    Project* p = Proj();
    if (!p) return nullptr;
    auto& w = p->groupWindows[(static_cast<std::uint64_t>(kind) << 62) ^ Key2(key1, key2)];
    if (!w) {
        w = std::make_unique<WellWindow>(windowSql, wellSql, keys, rows, setSql, changes);
    } else if (!w->Matches(windowSql, wellSql, keys, rows, setSql, changes)) {
        KeepLibraryFault("group window kind " + std::to_string(kind) +
                         " was asked for two different reads");
        return FaultedWindow(p);
    }
    return w.get();
}

void SetSetReads(bool on, std::size_t chunk) {
    g_setReads = on;
    g_setChunk = chunk;
    InvalidateCaches();
}

void SetCursorLimits(int skip, std::size_t room) {
    g_cursorSkip = skip >= 0 ? skip : kCursorSkip;
    g_cursorRoom = room;
    InvalidateCaches();
}

}  // namespace detail

}  // namespace kovra
