// The project builder: project files, editing rules and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_test_util.h"
#include "kovradb_types.h"
#include "project_builder.h"

namespace fs = std::filesystem;
using namespace kovra;
using namespace kovra::test;

namespace {

// Reads the whole file in binary mode, so the CRLF line ends are compared byte for byte.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BuilderTest : public ProjectFixture {};

TEST_F(BuilderTest, CreateWritesIniNamingTheDataDirectoryAndTheDatabase) {
    // Create writes the INI with CRLF line ends and the data directory as given, here the relative
    // "data".
    EXPECT_EQ(ReadAll(IniPath()), "[PROJDEF]\r\nPublicDir=data\r\n");
    EXPECT_TRUE(fs::is_regular_file(DataDir() / kProjectDatabaseFileName));
    // DatabasePath is absolute even though the INI holds a relative directory.
    EXPECT_EQ(B().DatabasePath(), fs::absolute(DataDir() / kProjectDatabaseFileName));
}

TEST_F(BuilderTest, CreateWithAbsoluteDataDirectoryAndRefusesAnExistingDatabase) {
    TempDir other;
    fs::path data = other.path() / "deep" / "data";
    {
        // The block ends b's life before the same data directory is used again.
        auto b = ProjectBuilder::Create(other.path() / "x.ini", data);
        EXPECT_EQ(ReadAll(other.path() / "x.ini"),
                  "[PROJDEF]\r\nPublicDir=" + data.string() + "\r\n");
    }
    // A second Create over the same data directory throws because its database already exists.
    EXPECT_THROW(ProjectBuilder::Create(other.path() / "y.ini", data), std::runtime_error);
    EXPECT_THROW(ProjectBuilder::OpenExisting(other.path() / "nowhere"), std::runtime_error);
    auto again = ProjectBuilder::OpenExisting(data);
    WellHeader h;
    h.wsn = 3;
    again.AddWell(h, 45000);
    // Close comes before KOVRA_Open, so the library reads the file with well 3 already in it.
    again.Close();
    ASSERT_EQ(KOVRA_Open(data.c_str()), KOVRA_OK);
    EXPECT_EQ(SVDBGetWSNCount(1), 1);
}

// Every edit naming WSN 2, which was never added, throws, as do WSN 0, a repeated WSN and a
// repeated zone id.
TEST_F(BuilderTest, EditsOfUnknownWellsAndReservedKeysAreErrors) {
    AddWells(1, 1);
    WellHeader h;
    h.wsn = 2;
    EXPECT_THROW(B().UpdateWell(h, 45000), std::runtime_error);
    EXPECT_THROW(B().SetHeaderChangeDate(2, 45000), std::runtime_error);
    EXPECT_THROW(B().SetLocationChangeDate(2, 45000.0), std::runtime_error);
    EXPECT_THROW(B().SetSurveyChangeDate(2, std::nullopt), std::runtime_error);
    EXPECT_THROW(B().SetDeviated(2, true), std::runtime_error);
    h.wsn = 0;
    EXPECT_THROW(B().AddWell(h, 45000), std::runtime_error);
    h.wsn = 1;
    EXPECT_THROW(B().AddWell(h, 45000), std::runtime_error) << "WSN exists";
    B().AddZone(1, "TOPS");
    EXPECT_THROW(B().AddZone(1, "AGAIN"), std::runtime_error);
}

// Rollback drops both the date and well 9; the edit after it needs no Begin and still lasts, so
// the count stays 2.
TEST_F(BuilderTest, RollbackDropsTheEditsOfTheTransaction) {
    AddWells(1, 2);
    B().Begin();
    B().SetDateChanged(1, TableId::Casing, 0, 45000);
    WellHeader h;
    h.wsn = 9;
    B().AddWell(h, 45000);
    B().Rollback();
    B().SetDateChanged(2, TableId::Casing, 0, 45001);
    Open();
    EXPECT_EQ(SVDBGetWSNCount(1), 2);
    EXPECT_EQ(SVDBGetDateChanged(1, TableId::Casing, 0), 0);
    EXPECT_EQ(SVDBGetDateChanged(2, TableId::Casing, 0), 45001);
}

// Well 1's zone value, log data, production and dates all go with it; the project-wide entries
// keyed by WSN 0 remain.
TEST_F(BuilderTest, DeleteWellRemovesAllItsDataButNotProjectWideEntries) {
    AddWells(1, 2);
    B().AddZone(2, "Z");
    B().AddZoneField(2, 1, 'Z', "I", "S");
    B().AddLog(1, "GR");
    B().AddProdStream(1, "OIL");
    for (int w : {1, 2}) {
        B().SetZoneValue(2, 1, w, ZoneValue{1, "", ""}, 45000 + w);
        B().SetLogData(w, 1, LogData{}, 45000 + w);
        B().SetProdYear(w, 1, 2020, ProdMonths{}, 45000 + w);
        B().SetDateChanged(w, TableId::Shows, 0, 45000 + w);
    }
    B().DeleteWell(1);
    Open();
    EXPECT_EQ(SVDBGetWSNCount(1), 1);
    std::vector<std::int32_t> wells = {1, 2};
    // The search keeps only holders of the item, moves them to the front of the array and returns
    // their count, here 1.
    EXPECT_EQ(SVDBFindWellsWithZoneItem(2, 1, 2, wells.data()), 1);
    EXPECT_EQ(wells[0], 2);
    EXPECT_FALSE(SVDBLogOpenWell(1, 1, 0, 0));
    EXPECT_FALSE(SVDBMoProdAnyProdData(1, 1));
    EXPECT_EQ(SVDBMoProdGetChangeDate(1, 1), 0);
    EXPECT_EQ(SVDBGetDateChanged(1, TableId::Shows, 0), 0);
    // Well 1 set 45001 and well 2 set 45002, so the project-wide date is 45002 and deleting well 1
    // leaves it there.
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 1), 45002) << "project-wide entry kept";
}

TEST_F(BuilderTest, ReplacingAndRemovingZoneValuesAndLogData) {
    AddWells(1, 2);
    B().AddZone(1, "TOPS");
    B().AddZoneField(1, 4, 'Z', "A", "a");
    B().AddLog(2, "GR");
    B().SetZoneValue(1, 4, 1, ZoneValue{10, "old", "r"}, 45000);
    // The second set replaces the whole record: its value becomes NullValue and its empty remarks
    // overwrite "r".
    B().SetZoneValue(1, 4, 1, ZoneValue{NullValue, "new", ""}, 45001);
    B().SetZoneValue(1, 4, 2, ZoneValue{5, "", ""}, 45002);
    B().RemoveZoneValue(1, 4, 2);
    LogData d;
    d.samples = {1, 2, 3};
    B().SetLogData(1, 2, d, 45003);
    d.samples = {9};
    B().SetLogData(1, 2, d, 45004);
    Open();
    // The buffer must be ZDataRec::Size bytes, the record SVDBGetZData fills.
    std::vector<unsigned char> rec(ZDataRec::Size);
    SVDBGetZData(1, 4, 1, rec.data());
    EXPECT_EQ(GetFloat64(rec.data(), ZDataRec::Value), NullValue);
    EXPECT_EQ(GetText(rec.data(), ZDataRec::Text, ZDataRec::TextW), "new");
    EXPECT_EQ(GetText(rec.data(), ZDataRec::Remarks, ZDataRec::RemarksW), "");
    EXPECT_EQ(GetFloat64(rec.data(), ZDataRec::ChangeDate), 45001);
    std::vector<std::int32_t> wells = {1, 2};
    EXPECT_EQ(SVDBFindWellsWithZoneItem(1, 4, 2, wells.data()), 1);
    // For zone 1 the project-wide date sits under TopsItem; removing well 2's value does not lower
    // the 45002 it raised.
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::TopsItem, 4), 45002) << "edits only raise it";
    std::vector<double> samples(3, 0);
    // Room for three samples is offered, but the second SetLogData replaced {1,2,3} with {9}, so
    // only one is returned.
    EXPECT_EQ(SVDBLogGetData(1, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr, samples.data()),
              1);
    EXPECT_EQ(samples[0], 9);
    EXPECT_EQ(SVDBLogGetChangeDate(1, 2), 45004);
}

}  // namespace
