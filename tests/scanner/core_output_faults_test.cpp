// A project's outputs under failing writes: every create, write, fsync, close and
// rename of the change file, the well data file and the sorted rewrite fails in turn.
// Each failure is an error line, and no earlier file is lost or cut: a failed output
// leaves the earlier file as it was, the outputs before it stay published, and with
// sorting on the change file is published once, sorted, or not at all.
// Also: links planted under the output names are replaced, never followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <memory>

#include "output_file.h"
#include "scan_fixture.h"

namespace scan {
namespace {

using namespace scan::testing;
using files::fault::Op;
using Lines = std::vector<std::string>;

const double kFrom = EncodeDate(2026, 3, 1);
const double kThru = EncodeDate(2026, 3, 8);
const std::string kEarlierChanges = "1,10,0,0,20250101\r\n";
const std::string kEarlierKov = "earlier well data\r\n";
const std::string kDiskFull = " (No space left on device)";

class OutputFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ini = MakeProject(dir.Path(), "p",
                          {{30, EncodeDate(2026, 3, 2)},
                           {10, EncodeDate(2026, 3, 3)},
                           {20, EncodeDate(2026, 3, 4)}})
                  .string();
        data = fs::canonical(dir / "p_data");
        // a WSN list out of order, so that the scan order differs from the sorted one
        wsnList = (dir / "wells.lst").string();
        WriteFileText(wsnList, "30\r\n10\r\n20\r\n");
        changes = (data / "RovazAvivChanges.txt").string();
        kov = (data / "RovazAvivChanges.kov").string();
    }
    void TearDown() override {
        files::fault::Reset();
        files::fault::SetBufferCap(0);
    }

    // One project scan of the well headers, on a fresh harness.
    void Scan(bool writeKov, bool sort) {
        harness = std::make_unique<ScanHarness>();
        harness->Run(ini, Options({kWellHeader}), kFrom, kThru, writeKov, sort, wsnList);
    }
    void PutEarlierFiles() {
        WriteFileText(changes, kEarlierChanges);
        WriteFileText(kov, kEarlierKov);
    }
    bool HasLine(const std::string& line) const {
        const Lines lines = harness->Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool HasLineStartingWith(const std::string& start) const {
        for (const std::string& l : harness->Lines())
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }
    Lines TempFiles() const {
        Lines names;
        for (const auto& e : fs::directory_iterator(data))
            if (files::IsTempName(e.path().filename().string()))
                names.push_back(e.path().filename().string());
        return names;
    }

    LibraryScope library;
    CwdGuard cwd;
    TempDir dir;
    std::string ini;
    fs::path data;
    std::string changes;
    std::string kov;
    std::string wsnList;
    std::unique_ptr<ScanHarness> harness;
};

TEST_F(OutputFaultTest, EveryFailedStepOfEveryOutputIsReportedAndLosesNoEarlierFile) {
    // the change file in scan order, as published before any sort
    PutEarlierFiles();
    Scan(false, false);
    const std::string scanOrder = ReadFileText(changes);
    ASSERT_EQ(scanOrder, "30,10,0,0,20260302\r\n10,10,0,0,20260303\r\n20,10,0,0,20260304\r\n");

    struct Config {
        const char* name;
        bool writeKov;
        // the outputs in the order they are published
        std::vector<const char*> outputs;
    };
    const Config configs[] = {
        {"export", true, {"change file", "well data file", "sorted rewrite"}},
        {"sort", false, {"change file", "sorted rewrite"}},
    };
    // small buffers: each output takes several write calls, and a failure can cut
    // any of them part way
    files::fault::SetBufferCap(24);
    int tried = 0, reported = 0, lost = 0;
    std::map<std::string, std::array<int, 3>> figures;  // per output: tried, reported, lost
    for (const Config& config : configs) {
        PutEarlierFiles();
        files::fault::Reset();
        Scan(config.writeKov, true);
        const std::vector<files::fault::Step> trace = files::fault::Trace();
        const std::string goodChanges = ReadFileText(changes);
        const std::string goodKov = ReadFileText(kov);
        ASSERT_EQ(goodChanges, "10,10,0,0,20260303\r\n20,10,0,0,20260304\r\n30,10,0,0,20260302\r\n");
        if (config.writeKov) {
            ASSERT_NE(goodKov.find("VERSION,1.2"), std::string::npos);
        } else {
            ASSERT_EQ(goodKov, kEarlierKov);
        }
        ASSERT_EQ(harness->runErrorCount, 0);
        // one create and its writes per output; the change file as scanned is held
        // back and only its sorted form is published
        ASSERT_EQ(files::fault::Count(Op::Publish), static_cast<long>(config.outputs.size()) - 1)
            << config.name;
        ASSERT_EQ(files::fault::Count(Op::Create), static_cast<long>(config.outputs.size()));
        ASSERT_GE(files::fault::Count(Op::Write), 3 * static_cast<long>(config.outputs.size()));

        long ordinal[5] = {};
        int changeFileCreates = 0;
        for (const files::fault::Step& step : trace) {
            const long n = ++ordinal[static_cast<int>(step.op)];
            // the first output of the change file's name is the held change file, the
            // second its sorted form
            if (step.target == changes && step.op == Op::Create) ++changeFileCreates;
            const std::string what = step.target == kov            ? "well data file"
                                     : changeFileCreates <= 1 ? "change file"
                                                              : "sorted rewrite";
            SCOPED_TRACE(std::string(config.name) + ": " + what + ", " +
                         files::fault::Name(step.op) + " " + std::to_string(n));
            PutEarlierFiles();
            files::fault::Arm(step.op, n, ENOSPC);
            Scan(config.writeKov, true);
            files::fault::Reset();
            ++tried;
            ++figures[what][0];

            std::string expectChanges, expectKov;
            bool seen = false;
            if (what == std::string("change file")) {
                expectChanges = kEarlierChanges;
                expectKov = kEarlierKov;
                // a file that cannot be created ends the project at once
                seen = (step.op == Op::Create
                            ? HasLine("####ERROR#### Unable To Open Project Report File:") &&
                                  HasLine("####ERROR#### " + changes)
                            : HasLine("####ERROR#### Unable To Write Project Report File:") &&
                                  HasLine("####ERROR#### " + changes + kDiskFull)) &&
                       harness->runErrorCount == 2 && !HasLine("Sorting Changes By Well") &&
                       !HasLineStartingWith("Write Well Data to ");
            } else if (what == std::string("well data file")) {
                // the driver sorts the change file the failed export did not
                expectChanges = goodChanges;
                expectKov = kEarlierKov;
                const std::string error = step.op == Op::Create
                                              ? "####ERROR#### Unable To Create Well Data File: "
                                              : "####ERROR#### Unable To Write Well Data File: ";
                seen = HasLine(error + kov + kDiskFull) && harness->runErrorCount == 1 &&
                       !HasLine("File Completed") && HasLine("Sorting Changes By Well");
                const Lines lines = harness->Lines();
                const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                    return l.rfind(error, 0) == 0;
                });
                EXPECT_TRUE(at != lines.end() && at->size() > kDiskFull.size() &&
                            at->substr(at->size() - kDiskFull.size()) == kDiskFull);
            } else {
                // no sorted file: the earlier one stays, never the scan order
                expectChanges = kEarlierChanges;
                expectKov = config.writeKov ? goodKov : kEarlierKov;
                seen = HasLine("####ERROR#### Unable To Write Sorted Change Records:") &&
                       HasLine("####ERROR#### " + changes + kDiskFull) &&
                       harness->runErrorCount == 2;
            }
            EXPECT_TRUE(seen) << harness->log.Text();
            if (seen) {
                ++reported;
                ++figures[what][1];
            }
            const std::string gotChanges = ReadFileText(changes);
            const std::string gotKov = ReadFileText(kov);
            EXPECT_EQ(gotChanges, expectChanges);
            EXPECT_EQ(gotKov, expectKov);
            // an earlier file is lost when it is neither as it was nor a complete new
            // one; with sorting on a new change file is a sorted one
            if ((gotChanges != kEarlierChanges && gotChanges != goodChanges) ||
                (gotKov != kEarlierKov && gotKov != goodKov)) {
                ++lost;
                ++figures[what][2];
            }
            EXPECT_EQ(TempFiles(), Lines{});
        }
    }
    RecordProperty("tried", tried);
    RecordProperty("reported", reported);
    RecordProperty("lost", lost);
    for (const auto& [what, f] : figures)
        std::printf("%s: %d faults tried, %d reported, %d lost\n", what.c_str(), f[0], f[1], f[2]);
    EXPECT_EQ(reported, tried);
    EXPECT_EQ(lost, 0);
}

TEST_F(OutputFaultTest, LinksPlantedUnderTheOutputNamesAreReplacedNotFollowed) {
    struct Case {
        const char* name;
        bool writeKov;
        bool sort;
    };
    for (const Case& c : {Case{"change file and sort", false, true},
                          Case{"change file, export and sort", true, true},
                          Case{"change file alone", false, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path victimChanges = dir / "victim-changes.txt";
        const fs::path victimKov = dir / "victim.kov";
        WriteFileText(victimChanges.string(), "precious\r\n");
        WriteFileText(victimKov.string(), "precious kov\r\n");
        for (const std::string& name : {changes, kov}) {
            std::error_code ec;
            fs::remove(name, ec);
        }
        fs::create_symlink(victimChanges, changes);
        fs::create_symlink(victimKov, kov);
        Scan(c.writeKov, c.sort);
        EXPECT_EQ(harness->runErrorCount, 0) << harness->log.Text();
        EXPECT_EQ(ReadFileText(victimChanges.string()), "precious\r\n");
        EXPECT_EQ(ReadFileText(victimKov.string()), "precious kov\r\n");
        EXPECT_FALSE(fs::is_symlink(changes));
        EXPECT_EQ(ReadFileText(changes).substr(0, 3), c.sort ? "10," : "30,");
        EXPECT_EQ(fs::is_symlink(kov), !c.writeKov);
        if (c.writeKov) {
            EXPECT_NE(ReadFileText(kov).find("VERSION,1.2"), std::string::npos);
        }
    }
}

TEST_F(OutputFaultTest, ALeftoverOfAKilledRunIsRemovedByTheNextRun) {
    // a killed run's temporary files under both output names: the pid is gone
    const std::string leftovers[] = {".RovazAvivChanges.txt.999999999-1.rovaz-tmp",
                                     ".RovazAvivChanges.kov.999999999-1.rovaz-tmp"};
    for (const std::string& name : leftovers)
        WriteFileText((data / name).string(), "1,10,0");
    ASSERT_EQ(TempFiles().size(), 2u);
    Scan(false, true);
    EXPECT_EQ(TempFiles(), Lines{});
}

}  // namespace
}  // namespace scan
