// The open project of the project database library: its connection and
// statements, its kept error, what it keeps between calls and when that is put
// back or dropped, the column helpers of the readers, start and stop of the
// library and the confirmation boxes.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "kovradb_types.h"
#include "store.h"

namespace kovra {

using namespace detail;

namespace {

// The wait for a lock held by another connection; see detail::SetBusyTimeoutMs.
int g_busyTimeoutMs = detail::kBusyTimeoutMs;

// The log callback is set before main, while SQLite is not yet initialized
// (sqlite3_config refuses it later).
[[maybe_unused]] const bool g_logHookSet =
    sqlite3_config(SQLITE_CONFIG_LOG, detail::OnSqliteLog, nullptr) == SQLITE_OK;

}  // namespace

namespace detail {

std::atomic<int> g_loggedCorruption{0};

int BusyTimeoutMs() {
    return g_busyTimeoutMs;
}

namespace {

// Everything the open project keeps between calls, each with the event that
// ends it: one list, walked by CloseWellCursor, InvalidateCaches and the read
// transaction's start and end. What a new cache keeps is added here, once.
struct Kept {
    KeptUntil until;
    void (*release)(Project& p);
};

const Kept kKept[] = {
    // Statements standing on a row (they hold the connection's read snapshot).
    {KeptUntil::PutBack,
     [](Project& p) {
         if (p.cursors) p.cursors->ResetAll();  // the group cursors, the well records
     }},
    {KeptUntil::PutBack,
     [](Project& p) {
         for (auto& w : p.windows)
             if (w) w->Close();
     }},
    {KeptUntil::PutBack,
     [](Project& p) {
         for (auto& [group, w] : p.groupWindows)
             w->Close();
     }},
    // Answers kept from earlier reads (bulk rows, a server's definitions).
    {KeptUntil::Change,
     [](Project& p) {
         const std::uint64_t tick = p.caches.tick;  // the cursors' use order goes on
         p.caches = Caches{};
         p.caches.tick = tick;
     }},
    // The wells the read transaction's scans found changed (read by sets).
    {KeptUntil::ReadEnds, [](Project& p) { p.changedWells.clear(); }},
};

}  // namespace

void ReleaseKept(Project& p, KeptUntil until) {
    for (const Kept& k : kKept)
        if (k.until == until) k.release(p);
}

// Puts back the well record scan and every group cursor; an open statement keeps
// the connection's read snapshot (outside KOVRA_BeginRead's transaction).
void CloseWellCursor() {
    Project* p = Proj();
    if (!p) return;
    ReleaseKept(*p, KeptUntil::PutBack);
}

// Drops what the list and bulk calls kept when another connection committed a
// change since the last check.
void CheckFresh() {
    CloseWellCursor();  // data_version reports others' commits only outside a read
    Project* p = Proj();
    if (p->conn->IsServer()) {
        // A server tells no change counter: outside a read transaction every
        // statement may see others' commits, so nothing kept is trusted; inside
        // one the snapshot holds.
        if (!p->inRead) detail::InvalidateCaches();
        return;
    }
    store::Statement* s = detail::Prepared(kDataVersion, "PRAGMA data_version");
    if (!s) return;
    detail::StmtReset r(s);
    if (!Row(s)) return;
    std::int64_t v = s->Int64(0);
    if (v != p->dataVersion) {
        p->dataVersion = v;
        detail::InvalidateCaches();
    }
}

// Keeps the first failure of the open project's statements (the connection's
// error sink; context is the project).
void KeepError(void* context, store::Fault fault, const std::string& message) {
    Project* p = static_cast<Project*>(context);
    if (p != Proj() || p->errorKind != KOVRA_DB_OK) return;
    p->errorKind = fault == store::Fault::Busy ? KOVRA_DB_BUSY : KOVRA_DB_ERROR;
    p->errorMessage = message;
}

void KeepLibraryFault(const std::string& what) {
    if (Project* p = Proj()) KeepError(p, store::Fault::Error, "library fault: " + what);
}

// The wait for a lock held by another connection: SQLite's busy handler, the
// server's lock_timeout.
void ApplyBusyTimeout(store::Connection& conn) {
    if (!conn.IsServer()) {
        sqlite3_busy_timeout(conn.Lite(), g_busyTimeoutMs);
        return;
    }
    if (auto s = conn.Prepare("SELECT pg_catalog.set_config('lock_timeout', ?1, false)")) {
        s->BindText(1, std::to_string(g_busyTimeoutMs));
        s->Step();
    }
}

// ---- group cursors ----

store::Connection* Conn() {
    Project* p = Proj();
    return p ? p->conn.get() : nullptr;
}

sqlite3* Db() {
    Project* p = Proj();
    return p ? p->conn->Lite() : nullptr;
}

store::Statement* Prepared(int slot, const char* sql) {
    Project* p = Proj();
    if (!p || slot < 0 || slot >= kSlotCount) return nullptr;
    Project::SlotText& given = p->stmtTexts[static_cast<std::size_t>(slot)];
    if (sql != given.given) {
        if (!given.given) {
            given.given = sql;
            given.text = sql;
        } else if (std::strcmp(sql, given.text.c_str()) != 0) {
            // Two statements share the slot: running the one it holds would
            // answer the wrong question.
            KeepLibraryFault("statement slot " + std::to_string(slot) +
                             " was asked for two different statements");
            return nullptr;
        }
    }
    std::unique_ptr<store::Statement>& s = p->stmts[static_cast<std::size_t>(slot)];
    if (!s) return PrepareKept(p, sql, s) ? s.get() : nullptr;
    s->Reset();
    return s.get();
}

void OnSqliteLog(void*, int code, const char*) {
    const int primary = code & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        g_loggedCorruption.store(primary, std::memory_order_relaxed);
}

void SetBusyTimeoutMs(int ms) {
    g_busyTimeoutMs = ms > 0 ? ms : kBusyTimeoutMs;
    if (Project* p = Proj()) ApplyBusyTimeout(*p->conn);
}

void InvalidateCaches() {
    Project* p = Proj();
    if (!p) return;
    CloseWellCursor();
    ReleaseKept(*p, KeptUntil::Change);
}

void ColumnText(const store::Statement* s, int col, void* rec, int offset, int width) {
    const std::string_view t = s->Text(col);
    char* dst = static_cast<char*>(rec) + offset;
    std::memset(dst, 0, static_cast<std::size_t>(width));
    if (t.empty()) return;
    // Stop at an embedded NUL like the record's reader would.
    const std::string_view text = t.substr(0, std::min(t.find('\0'), t.size()));
    const auto room = static_cast<std::size_t>(std::max(width - 1, 0));
    std::memcpy(dst, text.data(), FitText(text, room));
}

void BindNumber(sqlite3_stmt* s, int index, double value) {
    if (value >= NullValue || std::isnan(value))
        sqlite3_bind_null(s, index);
    else
        sqlite3_bind_double(s, index, value);
}

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

double TruncDay(double date) {
    return std::trunc(date);
}

}  // namespace detail

// ======================= start and stop =======================

void KOVRA_Init(WindowHandle mainWindow, const char* /*text*/) {
    auto& lib = Lib();
    lib.initialized = true;
    lib.owner = mainWindow;
}

void KOVRA_Term() {
    CloseProjectNow();
    Lib().initialized = false;
}

// ======================= database errors, read transaction =======================

std::int32_t KOVRA_LastError(char* message, std::int32_t messageSize, char* file,
                             std::int32_t fileSize) {
    Project* p = Proj();
    if (const int logged = g_loggedCorruption.load(std::memory_order_relaxed); logged != 0 && p) {
        // Damage that SQLite logged without failing the statement that met it.
        if (p->errorKind == KOVRA_DB_OK) {
            p->errorKind = KOVRA_DB_ERROR;
            p->errorMessage = sqlite3_errstr(logged);
        }
        g_loggedCorruption.store(0, std::memory_order_relaxed);
    }
    const std::int32_t kind = p ? p->errorKind : KOVRA_DB_OK;
    auto put = [](char* out, std::int32_t size, const std::string& text) {
        if (!out || size <= 0) return;
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    };
    put(message, messageSize, kind != KOVRA_DB_OK ? p->errorMessage : std::string());
    put(file, fileSize, p ? p->dbFile : std::string());
    return kind;
}

void KOVRA_ClearError() {
    g_loggedCorruption.store(0, std::memory_order_relaxed);
    if (Project* p = Proj()) {
        p->errorKind = KOVRA_DB_OK;
        p->errorMessage.clear();
    }
}

// ======================= confirmation boxes =======================

void SetConfirmHandler(ConfirmHandler handler) {
    Lib().confirm = std::move(handler);
}

std::int32_t GetOKCancel(WindowHandle owner, const char* question, const char* text) {
    auto& h = Lib().confirm;
    if (!h) return -1;
    std::int32_t a = h(owner, ConfirmKind::OKCancel, question ? question : "", text ? text : "");
    return a == 1 ? 1 : -1;
}

std::int32_t GetYesNoCancel(WindowHandle owner, const char* question, const char* text) {
    auto& h = Lib().confirm;
    if (!h) return -1;
    std::int32_t a = h(owner, ConfirmKind::YesNoCancel, question ? question : "", text ? text : "");
    return a == 1 || a == 0 ? a : -1;
}

}  // namespace kovra
