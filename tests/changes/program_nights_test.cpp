// Nights of the real program with WHATCHANGED=1 on a small project whose values are
// edited between the nights: after a baseline, each night's diff file and JSON show
// the before and after value of every edit; the .kov is the same bytes as a run
// without the key, which writes neither images nor a diff file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "casing_string.h"
#include "dates.h"
#include "file_text.h"
#include "kovradb_tables.h"
#include "project_builder.h"
#include "project_builder_records.h"

namespace {

namespace fs = std::filesystem;

using rovaz_test::Quote;
using rovaz_test::ReadAll;
using rovaz_test::WriteAll;

// The well data file without its "!Output By" line, which holds the moment it was written.
std::string WithoutOutputLine(const std::string& kov) {
    const std::size_t at = kov.find("!Output By ");
    if (at == std::string::npos) return kov;
    return kov.substr(0, at) + kov.substr(kov.find("\r\n", at));
}

using rovaz_test::CasingString;

class ProgramNightsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("rovaz_nights_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "reports");
        auto pb = kovra::ProjectBuilder::Create(dir / "p.ini", dir / "data");
        data = pb.DataDir();
        pb.AddZone(kovra::ZoneId::Tops, "TOPS");
        pb.AddZoneField(kovra::ZoneId::Tops, 7, 'Z', "Austin Chalk", "AUCK");
        for (int wsn = 1; wsn <= 6; ++wsn) {
            kovra::WellHeader h;
            h.wsn = wsn;
            h.wellId = "W" + std::to_string(wsn);
            h.name1 = "Well " + std::to_string(wsn);
            pb.AddWell(h, Day(1));
        }
        kovra::RecordBuilder rb(pb);
        for (int wsn = 1; wsn <= 6; ++wsn)
            rb.SetCasing(wsn, {CasingString(500, "H-40"), CasingString(1500, "J-55")}, Day(1));
        for (int wsn = 1; wsn <= 6; ++wsn)
            pb.SetZoneValue(kovra::ZoneId::Tops, 7, wsn, {5000.0 + wsn, "", ""}, Day(1));
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir);
    }
    static double Day(int d) { return scan::EncodeDate(2026, 12, d) + 0.5; }

    // The command file of night d (from the day before: a date read from the command
    // file takes the time of day it is read at, and the dated tables compare whole
    // days with it); extra keys appended.
    fs::path CommandFile(int d, const std::string& extra) {
        char day[16], before[16];
        std::snprintf(day, sizeof day, "2026-12-%02d", d);
        std::snprintf(before, sizeof before, "2026-12-%02d", d - 1);
        const fs::path file = dir / ("night" + std::to_string(d) + extra.substr(0, 1) + ".ini");
        std::string text = "[SETTINGS]\r\nREPORTDIR=" + (dir / "reports").string() +
                           "\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" + (dir / "p.ini").string() +
                           "\r\nFROMDATE=" + before + "\r\nTHRUDATE=" + day +
                           "\r\nWRITEKWDFILE=1\r\nSORTRECS=1\r\n" + extra;
        WriteAll(file, text);
        return file;
    }
    int Run(const std::vector<std::string>& args, const std::string& tag) {
        std::string cmd = "cd " + Quote(dir.string()) +
                          " && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen " +
                          Quote(ROVAZAVIV_EXE);
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >" + Quote((dir / (tag + ".out")).string()) + " 2>" +
               Quote((dir / (tag + ".err")).string());
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // Night d with images on: its diff file and JSON kept.
    void Night(int d) {
        const std::string tag = "n" + std::to_string(d);
        const fs::path json = dir / (tag + ".json");
        ASSERT_EQ(Run({"--changes-json", json.string(), CommandFile(d, "WHATCHANGED=1\r\n").string()},
                      tag),
                  0)
            << ReadAll(dir / (tag + ".err"));
        diff = ReadAll(data / "RovazAvivChanges.diff.txt");
        jsonText = ReadAll(json);
        kov = ReadAll(data / "RovazAvivChanges.kov");
    }

    fs::path dir, data;
    std::string diff, jsonText, kov;
};

TEST_F(ProgramNightsTest, EachNightShowsBeforeAndAfterOfEveryEdit) {
    // The baseline: every well's images, with progress, and no .kov.
    ASSERT_EQ(Run({"--baseline", (dir / "p.ini").string()}, "baseline"), 0)
        << ReadAll(dir / "baseline.err");
    EXPECT_NE(ReadAll(dir / "baseline.out").find("baseline: 6 of 6 wells (100%)"), std::string::npos)
        << ReadAll(dir / "baseline.out");
    EXPECT_TRUE(fs::exists(data / "RovazAvivImages.db"));
    EXPECT_FALSE(fs::exists(data / "RovazAvivChanges.kov"));

    struct Edit {
        int day;
        const char* diffLine;   // the diff file's line for it
        const char* jsonField;  // the JSON's field change
    };
    const Edit edits[] = {
        {2, "  CASING row 2: depth 1500.00 -> 1520.00, grade \"J-55\" -> \"N-80\"\n",
         "{\"name\":\"depth\",\"before\":\"1500.00\",\"after\":\"1520.00\",\"quoted\":false}"},
        {2, "  TOP \"Austin Chalk\" row 1: value \"5002\" -> \"5102.5\"\n",
         "{\"name\":\"value\",\"before\":\"5002\",\"after\":\"5102.5\",\"quoted\":true}"},
        {3, "  WELLNAME row 1: name1 \"Well 3\" -> \"North 3\"\n",
         "{\"name\":\"name1\",\"before\":\"Well 3\",\"after\":\"North 3\",\"quoted\":true}"},
        {3, "  CASING row 2 added: CASING,900.00,9.6250,\"K-55\",36.00,\"\",\"\"\n",
         "\"kind\":\"added\",\"beforeRow\":0,\"afterRow\":2"},
        {4, "  CASING: no lines tonight, 2 rows removed\n", "\"kind\":\"emptied\""},
        {4, "WELL 6 \"W6\": well removed from the project\n", "{\"wsn\":6,\"wellId\":\"W6\",\"removed\":true"},
    };
    for (int day = 2; day <= 4; ++day) {
        {
            auto pb = kovra::ProjectBuilder::OpenExisting(data);
            kovra::RecordBuilder rb(pb);
            if (day == 2) {
                rb.SetCasing(1, {CasingString(500, "H-40"), CasingString(1520, "N-80")}, Day(2));
                pb.SetZoneValue(kovra::ZoneId::Tops, 7, 2, {5102.5, "", ""}, Day(2));
            } else if (day == 3) {
                kovra::WellHeader h;
                h.wsn = 3;
                h.wellId = "W3";
                h.name1 = "North 3";
                pb.UpdateWell(h, Day(3));
                rb.SetCasing(4, {CasingString(500, "H-40"), CasingString(900, "K-55"), CasingString(1500, "J-55")},
                             Day(3));
            } else {
                rb.SetCasing(5, {}, Day(4));
                pb.DeleteWell(6);
            }
        }
        SCOPED_TRACE("night " + std::to_string(day));
        Night(day);
        for (const Edit& e : edits) {
            if (e.day == day) {
                EXPECT_NE(diff.find(e.diffLine), std::string::npos) << e.diffLine << "\n" << diff;
                EXPECT_NE(jsonText.find(e.jsonField), std::string::npos) << e.jsonField << "\n"
                                                                         << jsonText;
            } else {
                // each edit shows on its own night only
                EXPECT_EQ(diff.find(e.diffLine), std::string::npos) << e.diffLine << "\n" << diff;
            }
        }
        // The .kov is the same bytes as the same night without the key, which writes
        // no diff file and leaves the store as it is.
        const std::string storeBefore = ReadAll(data / "RovazAvivImages.db");
        fs::remove(data / "RovazAvivChanges.diff.txt");
        ASSERT_EQ(Run({CommandFile(day, "").string()}, "plain" + std::to_string(day)), 0);
        EXPECT_TRUE(WithoutOutputLine(ReadAll(data / "RovazAvivChanges.kov")) ==
                    WithoutOutputLine(kov));
        EXPECT_NE(kov.find("\r\nVERSION,1.2\r\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(data / "RovazAvivChanges.diff.txt"));
        EXPECT_TRUE(ReadAll(data / "RovazAvivImages.db") == storeBefore);
    }
    std::fprintf(stderr, "%s", diff.c_str());
}

}  // namespace
