// Statement and window slots: a slot keeps the first read it was given, asking
// it again for the same read (even from another copy of the text) runs that
// read, and asking it for another read is kept as a library fault instead of
// answering with the slot's first statement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_slots.h"
#include "kovradb_test_util.h"

using namespace kovra;
using namespace kovra::test;

namespace {

std::string KeptMessage(std::int32_t* kind = nullptr) {
    char message[512] = {};
    const std::int32_t k = KOVRA_LastError(message, sizeof message, nullptr, 0);
    if (kind) *kind = k;
    return message;
}

class SlotTest : public ProjectFixture {
  protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        AddWells(1, 5);
        Open();
    }
};

// The first WSN a statement's or window's read answers; 0 when none.
std::int32_t FirstWsn(store::Statement* s) {
    if (!s) return 0;
    detail::StmtReset r(s);
    return s->Step() == store::kRow ? s->Int(0) : 0;
}

constexpr const char* kLowest = "SELECT min(wsn) FROM wells";
constexpr const char* kHighest = "SELECT max(wsn) FROM wells";

TEST_F(SlotTest, StatementSlotAnswersItsOwnTextAndCatchesAnother) {
    constexpr int slot = detail::kSlotForTests;
    // The same text from another copy is the same statement.
    const std::string copy = kLowest;
    struct Case {
        const char* sql;
        std::int32_t wsn;  // 0: refused
        bool fault;
    } const cases[] = {
        {kLowest, 1, false},
        {copy.c_str(), 1, false},
        {kHighest, 0, true},  // another statement: never the slot's own answer
        {kLowest, 1, false},  // the slot still holds its first statement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        KOVRA_ClearError();
        EXPECT_EQ(FirstWsn(detail::Prepared(slot, c.sql)), c.wsn);
        std::int32_t kind = KOVRA_DB_OK;
        const std::string message = KeptMessage(&kind);
        if (c.fault) {
            EXPECT_EQ(kind, KOVRA_DB_ERROR);
            EXPECT_EQ(message, "library fault: statement slot " + std::to_string(slot) +
                                   " was asked for two different statements");
        } else {
            EXPECT_EQ(kind, KOVRA_DB_OK) << message;
        }
    }
}

TEST_F(SlotTest, WindowSlotAnswersItsOwnReadAndCatchesAnother) {
    constexpr int slot = detail::kWindowForTests;
    static constexpr const char* kWindow =
        "SELECT wsn FROM wells WHERE wsn >= ?1 ORDER BY wsn LIMIT ?2";
    static constexpr const char* kWell = "SELECT wsn FROM wells WHERE wsn = ?1";
    static constexpr const char* kOtherWell = "SELECT wsn FROM wells WHERE wsn = ?1 + 1";
    const std::string copy = kWell;
    // Windows read on a server only; on SQLite the slot is still checked.
    const bool server = detail::Conn()->IsServer();
    detail::WellWindow* const first = detail::Window(slot, kWindow, kWell, 0, 16);
    ASSERT_NE(first, nullptr);
    struct Case {
        const char* name;
        const char* wellSql;
        int rows;
        bool fault;
    } const cases[] = {
        {"its own read", kWell, 16, false},
        {"its own read from a copy of the text", copy.c_str(), 16, false},
        {"another well statement", kOtherWell, 16, true},
        {"another window size", kWell, 8, true},
        {"its own read again", kWell, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KOVRA_ClearError();
        detail::WellWindow* w = detail::Window(slot, kWindow, c.wellSql, 0, c.rows);
        ASSERT_NE(w, nullptr);
        std::vector<std::int32_t> got;
        bool ok = true;
        // (A window that answers with the slot's first read would read on
        // SQLite: the check below fails instead.)
        if (server || (c.fault && w != first))
            ok = w->Read(
                0, 0, 3, [&](const store::Statement* s) { got.push_back(s->Int(0)); },
                [&] { got.clear(); });
        std::int32_t kind = KOVRA_DB_OK;
        const std::string message = KeptMessage(&kind);
        if (c.fault) {
            EXPECT_NE(w, first);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(kind, KOVRA_DB_ERROR);
            EXPECT_EQ(message, "library fault: window slot " + std::to_string(slot) +
                                   " was asked for two different reads");
        } else {
            EXPECT_EQ(w, first);
            EXPECT_TRUE(ok);
            if (server) {
                EXPECT_EQ(got, std::vector<std::int32_t>{3});
            }
            EXPECT_EQ(kind, KOVRA_DB_OK) << message;
        }
    }
    detail::InvalidateCaches();
}

// Every entry point with a statement of its own, in turn on one project: no
// two of them share a slot (a shared slot would be kept as a library fault).
TEST_F(SlotTest, EntryPointsRunTogetherWithoutAFault) {
    KOVRA_ClearError();
    std::vector<std::int32_t> wells(static_cast<std::size_t>(SVDBGetWSNCount(1)));
    EXPECT_EQ(SVDBGetWSNListC(wells.data()), 5);
    std::int32_t list[8];
    SVDBGetZoneList(8, 0, list);
    SVDBGetZoneFieldList(1, 8, list);
    SVDBLogGetLSNList(8, list);
    SVDBMoProdGetIDList(8, list);
    SVDBMoProdGetYearList(1, 1, 8, list);
    SVDBQueryDataModifiedByDate(1, 8, 0, 50000, list, 0, 0);
    SVDBQueryDataModifiedByDate(2, 8, 0, 50000, list, 0, 0);
    SVDBQueryDateChanged(5, 0, 8, 0, 50000, list);
    std::vector<WellDate> dates;
    std::vector<ZDataChange> zdates;
    KOVRA_ZDataChangesInRange(1, 1, 0, 50000, &zdates);
    KOVRA_SurveyChangesInRange(0, 50000, &dates);
    KOVRA_LogChangesInRange(1, 0, 50000, &dates);
    KOVRA_ProdChangesInRange(1, 0, 50000, &dates);
    KOVRA_DatesChangedInRange(5, 0, 0, 50000, &dates);
    KOVRA_LocationChangesInRange(0, 50000, &dates);
    KOVRA_HeaderChangesInRange(0, 50000, &dates);
    std::vector<char> rec(16384);  // room for the largest record
    for (std::int32_t w : wells) {
        SVDBGetWellRec(w, rec.data());
        SVDBGetZData(1, 1, w, rec.data());
        SVDBLogGetDataHdr(w, 1, rec.data());
        SVDBLogOpenWell(w, 1, 0, 0);
        double v = 0;
        std::int32_t flags = 0;
        SVDBLogGetData(w, 1, 0, &v, &v, &v, &v, &flags, nullptr);
        SVDBMoProdGetData(w, 1, 2020, rec.data());
        SVDBMoProdAnyProdData(w, 1);
        SVDBGetLocRec(w, rec.data());
        SVDBGetNELoc(w, nullptr);
        SVDBGetNELoc(w, rec.data());
        for (auto get : {SVDBCasingGet, SVDBLinerGet, SVDBCementGet, SVDBPerfsGet, SVDBPdTestGet,
                         SVDBFmTestGet, SVDBShowsGet, SVDBCoresGet})
            get(0, 0, w, rec.data());
    }
    SVDBGetZoneDef(1, rec.data());
    SVDBGetZoneFieldDef(1, 1, rec.data());
    SVDBLogGetDef(1, rec.data());
    SVDBMoProdGetDef(1, rec.data());
    std::int32_t kind = KOVRA_DB_OK;
    const std::string message = KeptMessage(&kind);
    EXPECT_EQ(kind, KOVRA_DB_OK) << message;
}

}  // namespace
