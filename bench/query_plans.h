// Which indexes a statement reads: the query plans of the statements the library
// runs, so that a floor can be checked to read the same rows through the same
// indexes as the program it is held against.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "floor_common.h"
#include "kovradb_internal.h"

namespace bench {

// The query plan of sql on db: EXPLAIN QUERY PLAN's lines joined by "; " (each
// line names the table or alias it reads and the index, and says whether a
// temporary B-tree sorts the rows).
inline std::string QueryPlan(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    const std::string explain = std::string("EXPLAIN QUERY PLAN ") + sql;
    if (sqlite3_prepare_v2(db, explain.c_str(), -1, &s, nullptr) != SQLITE_OK)
        Fail(std::string("cannot explain: ") + sqlite3_errmsg(db) + " in " + sql);
    std::string plan;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const char* detail = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        if (!plan.empty()) plan += "; ";
        plan += detail ? detail : "";
    }
    sqlite3_finalize(s);
    return plan;
}

// The plans of the statements the library ran on the open project's connection
// while call() ran (run counters cleared first): (plan, sql) each.
inline std::vector<std::pair<std::string, std::string>> PlansOfLibraryCall(
    const std::function<void()>& call) {
    sqlite3* db = kovra::detail::Db();
    if (!db) Fail("no project database file is open to ask for query plans");
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 1);
    call();
    std::vector<std::string> ran;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0) > 0 && sqlite3_sql(s))
            ran.emplace_back(sqlite3_sql(s));
    std::vector<std::pair<std::string, std::string>> plans;
    for (const std::string& sql : ran)
        plans.emplace_back(QueryPlan(db, sql.c_str()), sql);
    return plans;
}

}  // namespace bench
