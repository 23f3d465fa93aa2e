// The cursor mechanisms of the project database library: the group cursors of
// SQLite and server projects (see kovradb_cursors.h) and a server's windows of
// wells (detail::WellWindow), with the changed wells the windows read in sets.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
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


}  // namespace detail

namespace {

// Rows a request may step over before the cursor seeks instead: SQLite steps
// row by row through the file, a server's window is in memory already.
int SkipLimit(const Project* p) {
    return p->conn->IsServer() && g_cursorSkip > 0 ? std::numeric_limits<int>::max()
                                                   : g_cursorSkip;
}

// Binds `groupKeys` group keys (the high and low halves of group) and then wsn.
void BindGroup(int groupKeys, store::Statement* s, std::uint64_t group, std::int32_t wsn) {
    if (groupKeys >= 1)
        s->BindInt(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(group >> 32)));
    if (groupKeys >= 2)
        s->BindInt(2, static_cast<std::int32_t>(static_cast<std::uint32_t>(group)));
    s->BindInt(groupKeys + 1, wsn);
}

// The same and the window (the parameter after the WSN) for a cursor's statement.
void BindWindow(int groupKeys, store::Statement* s, std::uint64_t group, std::int32_t wsn) {
    BindGroup(groupKeys, s, group, wsn);
    s->BindInt(groupKeys + 2, WindowRows(Proj()));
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
        if (c.windowRows == WindowRows(Proj()))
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
    BindWindow(groupKeys, c.stmt.get(), c.group, wsn);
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

void WellWindow::Bind(store::Statement* s, std::int32_t wsn) const {
    if (keys_ >= 1) s->BindInt(1, key1_);
    if (keys_ >= 2) s->BindInt(2, key2_);
    s->BindInt(keys_ + 1, wsn);
}

bool WellWindow::Seek(std::int32_t wsn) {
    Project* p = Proj();
    if (!p) return false;
    if (!stmt_) {
        if (!PrepareKept(p, windowSql_, stmt_)) return false;
    } else {
        stmt_->Reset();
    }
    Bind(stmt_.get(), wsn);
    stmt_->BindInt(keys_ + 2, rows_);
    if (set_) set_->Reset();
    cur_ = stmt_.get();
    setMode_ = false;
    open_ = true;
    atEnd_ = windowEnd_ = false;
    windowRows_ = 0;
    seekWsn_ = wsn;
    servedRow_ = -1;
    return StepRow();
}

bool WellWindow::StepRow() {
    const int rc = cur_->Step();
    if (rc == store::kRow) {
        rowWsn_ = cur_->Int(0);
        ++windowRows_;
        return true;
    }
    if (rc == store::kDone) {
        if (!setMode_ && windowRows_ == rows_)
            windowEnd_ = true;
        else
            atEnd_ = true;
        return true;
    }
    Close();
    return false;
}

int WellWindow::StartWhole(std::int32_t wsn) {
    Project* p = Proj();
    if (!p) return store::kFailed;
    if (!well_) {
        if (!PrepareKept(p, wellSql_, well_)) return store::kFailed;
    } else {
        well_->Reset();
    }
    Bind(well_.get(), wsn);
    return well_->Step();
}

// Wells of ChangedWells() one statement of a set reads.
constexpr std::size_t kSetChunk = 2048;

bool WellWindow::SeekSet(std::int32_t wsn, const ChangeKind& changes) {
    Project* p = Proj();
    if (!p) return false;
    if (!set_) {
        if (!PrepareKept(p, setSql_, set_)) return false;
    } else {
        set_->Reset();
    }
    if (stmt_) stmt_->Reset();
    const std::vector<std::int32_t>& wells = ChangedWells(changes);
    auto from = std::lower_bound(wells.begin(), wells.end(), wsn);
    const auto to = from + static_cast<std::ptrdiff_t>(
                               std::min<std::size_t>(kSetChunk, static_cast<std::size_t>(
                                                                    wells.end() - from)));
    chunk_.assign(from, to);
    std::string list = "{";
    for (auto it = from; it != to; ++it) {
        if (it != from) list += ',';
        list += std::to_string(*it);
    }
    list += '}';
    if (keys_ >= 1) set_->BindInt(1, key1_);
    if (keys_ >= 2) set_->BindInt(2, key2_);
    set_->BindText(keys_ + 1, list);
    cur_ = set_.get();
    setMode_ = true;
    open_ = true;
    atEnd_ = windowEnd_ = false;
    windowRows_ = 0;
    seekWsn_ = wsn;
    servedRow_ = -1;
    return StepRow();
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
    return p && p->inRead && p->conn->IsServer();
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
    if (stmt_) stmt_->Reset();
    if (well_) well_->Reset();
    if (set_) set_->Reset();
    setMode_ = false;
    open_ = false;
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
    return keys == keys_ && rows == rows_ && !(kind < kind_) && !(kind_ < kind) &&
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

void SetCursorLimits(int skip, std::size_t room) {
    g_cursorSkip = skip >= 0 ? skip : kCursorSkip;
    g_cursorRoom = room;
    InvalidateCaches();
}

}  // namespace detail

}  // namespace kovra
