// Transactions of the open project: the read transaction of a scan
// (KOVRA_BeginRead, KOVRA_EndRead), the write transactions, their pause for
// other connections, the commit and the flush of the write-ahead log.
#include <sqlite3.h>

#include <chrono>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "store.h"

namespace kovra {

using namespace detail;

namespace {
// SVTransactionPause commits and reopens a transaction older than this, so an
// editing application sharing the project is not locked out for long.
constexpr auto kPauseAfter = std::chrono::milliseconds(1000);
}  // namespace

// ======================= read transaction =======================

std::int32_t KOVRA_BeginRead() {
    Project* p = Proj();
    if (!p) return KOVRA_DB_OK;
    if (p->inRead || p->inTxn) return p->errorKind;
    CloseWellCursor();
    const bool server = p->conn->IsServer();
    // On a server: one snapshot for the whole transaction, which writes nothing.
    if (!p->conn->Exec(server ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN"))
        return p->errorKind;
    // BEGIN takes no lock; the first read takes the shared lock (or pins the
    // snapshot) that the transaction then keeps. It waits for a writer's lock
    // through the busy handler.
    store::Statement* s = detail::Prepared(
        kFirstRead, server ? "SELECT count(*) FROM db_identity" : "SELECT count(*) FROM sqlite_master");
    bool ok = false;
    if (s) {
        detail::StmtReset r(s);
        ok = s->Step() == store::kRow;
    }
    if (!ok) {
        p->conn->ExecQuietly("ROLLBACK");
        return p->errorKind;
    }
    p->inRead = true;
    ReleaseKept(*p, KeptUntil::ReadEnds);
    CheckFresh();  // what others committed before the read began
    return p->errorKind;
}

void KOVRA_EndRead() {
    Project* p = Proj();
    if (!p || !p->inRead) return;
    CloseWellCursor();
    p->inRead = false;
    ReleaseKept(*p, KeptUntil::ReadEnds);
    store::Statement* s = detail::Prepared(kEndRead, "COMMIT");
    bool ok = false;
    if (s) {
        detail::StmtReset r(s);
        ok = s->Step() == store::kDone;
    }
    if (!ok && p->conn->InTransaction()) p->conn->ExecQuietly("ROLLBACK");
}

// ======================= transactions =======================

namespace {
bool RunSlot(int slot, const char* sql) {
    store::Statement* s = detail::Prepared(slot, sql);
    if (!s) return false;
    detail::StmtReset r(s);
    return s->Step() == store::kDone;
}

// Commits the open transaction; when the commit fails (the database stays
// locked past the busy timeout) the transaction is rolled back so the
// connection is not left inside it.
void EndTransaction(Project* p) {
    CloseWellCursor();
    if (!p->inTxn) return;
    if (!RunSlot(kCommit, "COMMIT") && p->conn->InTransaction()) RunSlot(kRollback, "ROLLBACK");
    p->inTxn = false;
    detail::InvalidateCaches();
}
}  // namespace

void SVDBStartTransaction() {
    Project* p = Proj();
    if (!p || p->inTxn || p->inRead) return;
    CloseWellCursor();
    // IMMEDIATE: the write lock is taken here, waiting for it through the busy
    // handler; a deferred transaction would take it at its first write, where a
    // writer holding it fails the write at once.
    if (RunSlot(kBegin, p->conn->IsServer() ? "BEGIN" : "BEGIN IMMEDIATE")) {
        p->inTxn = true;
        p->txnStart = std::chrono::steady_clock::now();
    }
}

// Called before each item or log of a long write pass: a transaction open for
// longer than kPauseAfter is committed and a new one begun, so other
// connections get their turn.
void SVTransactionPause(std::int32_t /*index*/, std::int32_t /*arg2*/) {
    Project* p = Proj();
    if (!p || !p->inTxn) return;
    if (std::chrono::steady_clock::now() - p->txnStart < kPauseAfter) return;
    EndTransaction(p);
    SVDBStartTransaction();
}

// mode 0 and 1 both commit the open transaction.
void SVDBCommit(std::int32_t /*mode*/) {
    Project* p = Proj();
    if (p) EndTransaction(p);
}

// Commits what is open and checkpoints the write-ahead log into the database file.
void SVDBFlushDatasets() {
    Project* p = Proj();
    if (!p) return;
    EndTransaction(p);
    if (sqlite3* db = p->conn->Lite())
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace kovra
