// The open project of the project database library and what it keeps between
// calls (kovradb_project.cpp). Internal to the library's files.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kovradb.h"
#include "kovradb_cursors.h"
#include "kovradb_internal.h"
#include "kovradb_slots.h"
#include "store.h"

namespace kovra::detail {

struct Caches {
    std::uint64_t tick = 0;
    // The rows the last bulk query delivered, so the bulk branches' per-well
    // calls for exactly those wells need no further read: datechgd dates by
    // (table id, sub-key), then WSN; location dates by WSN. They hold the
    // changed wells only.
    std::unordered_map<std::uint64_t, std::unordered_map<std::int32_t, double>> bulkDates;
    std::unordered_map<std::int32_t, double> bulkLoc;
    // Header change dates of the wells the last header query delivered, by
    // ascending WSN (the header pass then asks exactly these wells in order).
    std::vector<std::pair<std::int32_t, double>> bulkHdr;
    // A server's definition tables (zones, zone fields, logs, streams), each read
    // whole at its first use, as filled records by key (see DefFromServer).
    std::array<std::unordered_map<std::uint64_t, std::string>, 4> defs;
    std::array<bool, 4> defsRead{};
};

struct Project {
    // Declared first so that every statement below is finalized before it closes.
    std::unique_ptr<store::Connection> conn;
    std::filesystem::path dataDir;
    std::string dbFile;  // the database file's path (or the server project), for messages
    // The first database error since the open or KOVRA_ClearError (KovraDbError).
    std::int32_t errorKind = KOVRA_DB_OK;
    std::string errorMessage;
    bool inRead = false;  // inside KOVRA_BeginRead's transaction
    std::filesystem::path savedCwd;
    bool restoreCwd = false;
    std::vector<std::unique_ptr<store::Statement>> stmts =
        std::vector<std::unique_ptr<store::Statement>>(kSlotCount);
    // The SQL text each statement slot was first given (see Prepared): its
    // pointer, which later calls of the slot pass again, and a copy to compare
    // another pointer's text with.
    struct SlotText {
        const char* given = nullptr;
        std::string text;
    };
    std::vector<SlotText> stmtTexts = std::vector<SlotText>(kSlotCount);
    Caches caches;
    // Declared after db so they are finalized before the connection closes.
    std::unique_ptr<Cursors> cursors = std::make_unique<Cursors>();
    std::vector<std::unique_ptr<WellWindow>> windows =
        std::vector<std::unique_ptr<WellWindow>>(kWindowSlotCount);
    // Windows of groups with many members (zone items, logs), by kind and keys.
    std::unordered_map<std::uint64_t, std::unique_ptr<WellWindow>> groupWindows;
    // The window that answers a window slot asked for another read than it was
    // made for: every read fails (see detail::Window).
    std::unique_ptr<WellWindow> faultedWindow;
    // See detail::ChangedWells: each kind's wells, kept sorted and unique once
    // asked for.
    struct Changed {
        std::vector<std::int32_t> wells;
        bool sorted = true;
    };
    std::map<ChangeKind, Changed> changedWells;
    std::int64_t dataVersion = -1;
    std::int32_t reportedWellCount = -1;
    bool inTxn = false;
    std::chrono::steady_clock::time_point txnStart;
};

struct Library {
    bool initialized = false;
    WindowHandle owner = nullptr;
    ConfirmHandler confirm;
    std::unique_ptr<Project> project;
    std::string openMessage;  // see KOVRA_OpenServerMessage
    std::string openDetail;   // see KOVRA_OpenFailureDetail
};

// The library's state: the open project, the confirmation handler.
inline Library& Lib() {
    static Library lib;
    return lib;
}

// The open project; nullptr when none is open.
inline Project* Proj() {
    return Lib().project.get();
}

// Steps s: true when it stands on a row.
inline bool Row(store::Statement* s) {
    return s->Step() == store::kRow;
}

// The wait for a lock held by another connection; see detail::SetBusyTimeoutMs.
int BusyTimeoutMs();

// Corruption that SQLite reported through its error log since the open project
// was opened (or its error cleared): 0 or the primary result code. See
// detail::OnSqliteLog.
extern std::atomic<int> g_loggedCorruption;

// What ends something the open project keeps between calls (see kKept in
// kovradb_project.cpp, the one list of them).
enum class KeptUntil {
    PutBack,   // any list, bulk or write call: statements standing on rows
    Change,    // a change another connection (or a write) may have made
    ReadEnds,  // the read transaction's start and end
};
// Releases everything of p kept until `until`.
void ReleaseKept(Project& p, KeptUntil until);

// Puts back the well record scan and every group cursor; an open statement keeps
// the connection's read snapshot (outside KOVRA_BeginRead's transaction).
void CloseWellCursor();

// Drops what the list and bulk calls kept when another connection committed a
// change since the last check.
void CheckFresh();

// Keeps the first failure of the open project's statements (the connection's
// error sink; context is the project).
void KeepError(void* context, store::Fault fault, const std::string& message);

// Keeps a fault of the library itself (two statements asked of one slot) as
// the open project's error: "library fault: " and what.
void KeepLibraryFault(const std::string& what);

// The wait for a lock held by another connection: SQLite's busy handler, the
// server's lock_timeout.
void ApplyBusyTimeout(store::Connection& conn);

// Closes the open project: ends its transaction, finalizes its statements,
// closes its connection and goes back to the directory that was current at
// the open.
void CloseProjectNow();

}  // namespace kovra::detail
