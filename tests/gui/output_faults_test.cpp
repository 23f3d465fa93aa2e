// The window's outputs under failing writes: every create, write, fsync, close and
// rename of a batch run's outputs (default project list, change file, well data file,
// sorted rewrite, report file, JSON run summary) and of the command file save fails in
// turn. Each failure is reported with the batch run's exit status, and no earlier file
// is lost.
// Links planted under the default list's name are replaced, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>

#include "gui_fixture.h"
#include "output_file.h"
#include "project_builder.h"

namespace guitest {
namespace {

using files::fault::Op;

const QByteArray kEarlierList = "/earlier/project.ini\r\n";
const QByteArray kEarlierChanges = "1,10,0,0,20250101\r\n";
const QByteArray kEarlierKov = "earlier well data\r\n";
const QByteArray kEarlierSummary = "{\"earlier\": true}\n";
const QString kDiskFull = QStringLiteral(" (No space left on device)");

// Collects what the process writes to its standard error while it lives.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() {
        Stop();
        std::fclose(file_);
    }
    QString Text() {
        Stop();
        std::rewind(file_);
        QByteArray bytes;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            bytes.append(buf, static_cast<qsizetype>(n));
        return QString::fromLocal8Bit(bytes);
    }

  private:
    void Stop() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

class OutputFaults : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        QDir().mkpath(Path("proj"));
        QDir().mkpath(Path("rep"));
        const std::filesystem::path iniPath(Path("proj/p.ini").toStdString());
        auto pb = kovra::ProjectBuilder::Create(iniPath, iniPath.parent_path() / "data");
        for (int wsn : {30, 10, 20}) {
            kovra::WellHeader h;
            h.wsn = wsn;
            h.wellId = "W" + std::to_string(wsn);
            pb.AddWell(h, Day(2026, 3, 10) + 0.3);
        }
        WriteFile(Path("list.lst"), (Path("proj/p.ini") + "\r\n").toUtf8());
        const QByteArray common = "[SETTINGS]\r\nREPORTDIR=" + Path("rep").toUtf8() +
                                  "\r\nPROJLIST=" + Path("list.lst").toUtf8() +
                                  "\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\n"
                                  "SCANWELLS=1\r\nTIMESTAMP=0\r\n";
        WriteFile(Path("batch.ini"), common + "WRITEKWDFILE=1\r\nSORTRECS=1\r\n");
        WriteFile(Path("unsorted.ini"), common + "WRITEKWDFILE=0\r\nSORTRECS=0\r\n");
    }
    void TearDown() override {
        files::fault::Reset();
        files::fault::SetBufferCap(0);
        WindowTest::TearDown();
    }
    QString DefaultList() const { return QDir(programDir).filePath("ROVAZAVIVDEFAULT.LST"); }
    QString Changes() const { return Path("proj/data/RovazAvivChanges.txt"); }
    QString Kov() const { return Path("proj/data/RovazAvivChanges.kov"); }
    QString Report() const { return Path("rep/RovazAvivChanges.TXT"); }
    void PutEarlierFiles() {
        WriteFile(DefaultList(), kEarlierList);
        WriteFile(Changes(), kEarlierChanges);
        WriteFile(Kov(), kEarlierKov);
        WriteFile(Summary(), kEarlierSummary);
        QFile::remove(Report());
    }
    QString Summary() const { return Path("summary.json"); }
    // A whole batch run of a command file in a new window, with its JSON summary;
    // returns its exit status.
    int RunBatch(const QString& commandFile = "batch.ini") {
        app::AppEnvironment env = Env({commandFile});
        env.summaryJson = QStringLiteral("summary.json");
        window = std::make_unique<app::TMainForm1>(env);
        window->RunLog().SetEventInterval(0);
        auto& w = *window;
        QApplication::processEvents();  // the start code: the whole batch run
        QApplication::processEvents();  // the close code
        return w.BatchExitCode();
    }
    QStringList TempFiles() const {
        QStringList names;
        for (const QString& d : {programDir, Path("rep"), Path("proj/data"), tmp.path()})
            for (const QString& n : QDir(d).entryList(QDir::Files | QDir::Hidden))
                if (files::IsTempName(n.toStdString())) names << d + "/" + n;
        return names;
    }
};

TEST_F(OutputFaults, EveryFailedStepOfABatchRunIsReportedAndLosesNoEarlierFile) {
    // the change file as the scan writes it, before any sort
    PutEarlierFiles();
    ASSERT_EQ(RunBatch("unsorted.ini"), app::kBatchOk);
    const QByteArray scanOrder = ReadFile(Changes());
    // a clean run: the outputs' steps in order, and the files they give; small
    // buffers make each output take several write calls
    files::fault::SetBufferCap(64);
    PutEarlierFiles();
    files::fault::Reset();
    ASSERT_EQ(RunBatch(), app::kBatchOk) << ReadFile(Report()).toStdString();
    const std::vector<files::fault::Step> trace = files::fault::Trace();
    const QByteArray goodList = ReadFile(DefaultList());
    const QByteArray goodChanges = ReadFile(Changes());
    const QByteArray goodKov = ReadFile(Kov());
    ASSERT_EQ(goodList, (Path("proj/p.ini") + "\r\n").toUtf8());
    ASSERT_EQ(goodChanges, "10,10,0,0,20260310\r\n20,10,0,0,20260310\r\n30,10,0,0,20260310\r\n");
    ASSERT_TRUE(goodKov.contains("VERSION,1.2"));
    const QByteArray goodSummary = ReadFile(Summary());
    ASSERT_TRUE(goodSummary.startsWith("{")) << goodSummary.toStdString();
    ASSERT_NE(goodSummary, kEarlierSummary);
    const QStringList outputs = {"default list", "change file", "well data file",
                                 "sorted rewrite", "report file", "run summary"};
    // the change file as scanned is held back: only its sorted form is published
    ASSERT_EQ(files::fault::Count(Op::Publish), outputs.size() - 1);
    ASSERT_EQ(files::fault::Count(Op::Create), outputs.size());
    ASSERT_GT(files::fault::Count(Op::Write), 2 * outputs.size());

    int tried = 0, reported = 0, lost = 0;
    std::map<QString, std::array<int, 3>> figures;  // per output: tried, reported, lost
    int output = -1;
    long ordinal[5] = {};
    for (const files::fault::Step& step : trace) {
        const long n = ++ordinal[static_cast<int>(step.op)];
        if (step.op == Op::Create) ++output;  // every output begins with its create
        const QString what = outputs.value(output);
        SCOPED_TRACE((what + ": " + files::fault::Name(step.op) + " " + QString::number(n))
                         .toStdString());
        PutEarlierFiles();
        files::fault::Arm(step.op, n, ENOSPC);
        StderrCapture err;
        const int status = RunBatch();
        files::fault::Reset();
        const QString errText = err.Text();
        const QString report = QString::fromUtf8(ReadFile(Report()));
        ++tried;
        ++figures[what][0];

        QByteArray expectList = goodList, expectChanges = goodChanges, expectKov = goodKov;
        bool seen = false;
        if (what == "default list") {
            expectList = kEarlierList;
            seen = status == app::kBatchErrorsListed &&
                   report.contains("\r\n####ERROR#### Unable To Write Default Project List: " +
                                   DefaultList() + kDiskFull + "\r\n") &&
                   report.contains("\r\n1 ERRORS Listed\r\n");
        } else if (what == "change file") {
            expectChanges = kEarlierChanges;
            expectKov = kEarlierKov;
            // a change file that cannot be created ends the project at once
            const QString path = QFileInfo(Changes()).canonicalFilePath();
            seen = status == app::kBatchErrorsListed &&
                   report.contains(step.op == Op::Create
                                       ? "\r\n####ERROR#### Unable To Open Project Report File:\r\n"
                                         "####ERROR#### " + path + "\r\n"
                                       : "\r\n####ERROR#### Unable To Write Project Report File:\r\n"
                                         "####ERROR#### " + path + kDiskFull + "\r\n");
        } else if (what == "well data file") {
            // the driver sorts the change file the failed export did not
            expectChanges = goodChanges;
            expectKov = kEarlierKov;
            seen = status == app::kBatchErrorsListed &&
                   report.contains(QString("\r\n####ERROR#### Unable To %1 Well Data File: ")
                                       .arg(step.op == Op::Create ? "Create" : "Write") +
                                   QFileInfo(Kov()).canonicalFilePath() + kDiskFull + "\r\n") &&
                   !report.contains("File Completed");
        } else if (what == "sorted rewrite") {
            // no sorted change file: the earlier one stays, never the scan order
            expectChanges = kEarlierChanges;
            seen = status == app::kBatchErrorsListed &&
                   report.contains("\r\n####ERROR#### Unable To Write Sorted Change Records:\r\n");
        } else if (what == "report file") {
            // no report: said on standard error, and the run fails
            seen = status == app::kBatchFailed && !QFile::exists(Report()) &&
                   errText.contains("Unable to write the report file " + Report() + kDiskFull);
        } else {
            seen = status == app::kBatchFailed &&
                   errText.contains("Unable to write the run summary " + Summary() + kDiskFull);
        }
        EXPECT_TRUE(seen) << status << "\n" << report.toStdString() << errText.toStdString();
        if (seen) {
            ++reported;
            ++figures[what][1];
        }
        const QByteArray gotList = ReadFile(DefaultList());
        const QByteArray gotChanges = ReadFile(Changes());
        const QByteArray gotKov = ReadFile(Kov());
        const QByteArray gotSummary = ReadFile(Summary());
        // the summary says how the run went, so only its earlier form or a whole one counts
        if (what == "run summary") {
            EXPECT_EQ(gotSummary, kEarlierSummary);
        } else {
            EXPECT_TRUE(gotSummary.startsWith("{") && gotSummary.trimmed().endsWith("}"))
                << gotSummary.toStdString();
        }
        EXPECT_EQ(gotList, expectList);
        EXPECT_EQ(gotChanges, expectChanges);
        EXPECT_EQ(gotKov, expectKov);
        if ((gotList != kEarlierList && gotList != goodList) ||
            (gotChanges != kEarlierChanges && gotChanges != goodChanges) ||
            (gotKov != kEarlierKov && gotKov != goodKov) ||
            (gotSummary != kEarlierSummary && !gotSummary.trimmed().endsWith("}"))) {
            ++lost;
            ++figures[what][2];
        }
        EXPECT_EQ(TempFiles(), QStringList{});
    }
    for (const auto& [what, f] : figures)
        std::printf("batch run, %s: %d faults tried, %d reported, %d lost\n",
                    what.toUtf8().constData(), f[0], f[1], f[2]);
    EXPECT_EQ(reported, tried);
    EXPECT_EQ(lost, 0);
}

TEST_F(OutputFaults, ALinkPlantedAsTheDefaultListIsReplacedNotFollowed) {
    WriteFile(Path("victim.lst"), "precious\r\n");
    ASSERT_TRUE(QFile::link(Path("victim.lst"), DefaultList()));
    ASSERT_EQ(RunBatch(), app::kBatchOk);
    EXPECT_EQ(ReadFile(Path("victim.lst")), "precious\r\n");
    EXPECT_FALSE(QFileInfo(DefaultList()).isSymLink());
    EXPECT_EQ(ReadFile(DefaultList()), (Path("proj/p.ini") + "\r\n").toUtf8());
}

TEST_F(OutputFaults, EveryFailedStepOfACommandFileSaveKeepsTheFileWhole) {
    auto& w = Open();
    const QString file = Path("saved.ini");
    const QByteArray before = "; mine\r\n[SETTINGS]\r\nSCANWELLS=0\r\n";
    int tried = 0, reported = 0, lost = 0;
    for (Op op : {Op::Create, Op::Write, Op::Fsync, Op::Close, Op::Publish}) {
        SCOPED_TRACE(files::fault::Name(op));
        WriteFile(file, before);
        ::chmod(QFile::encodeName(file).constData(), 0640);
        dialogs->errors.clear();
        files::fault::Arm(op, 1, ENOSPC);
        const bool saved = w.SaveINI(file);
        files::fault::Reset();
        ++tried;
        EXPECT_FALSE(saved);
        if (!saved && dialogs->errors == QStringList{"Unable to write to " + file}) ++reported;
        EXPECT_EQ(dialogs->errors, QStringList{"Unable to write to " + file});
        if (ReadFile(file) != before) ++lost;
        EXPECT_EQ(ReadFile(file), before);
        EXPECT_EQ(QDir(tmp.path()).entryList({".saved.ini*"}, QDir::Files | QDir::Hidden),
                  QStringList{});
    }
    std::printf("command file save: %d faults tried, %d reported, %d lost\n", tried, reported, lost);
    // then the save goes through whole, keeping the file's permissions
    ASSERT_TRUE(w.SaveINI(file));
    const QByteArray after = ReadFile(file);
    EXPECT_TRUE(after.startsWith("; mine\r\n[SETTINGS]\r\nSCANWELLS="));
    EXPECT_TRUE(after.contains("\r\nSINGLEWSNLIST=\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OutputFaults, ACommandFileThatIsALinkIsSavedAtItsTarget) {
    auto& w = Open();
    QDir().mkpath(Path("real"));
    WriteFile(Path("real/cmd.ini"), "[SETTINGS]\r\nSCANWELLS=0\r\n");
    ASSERT_TRUE(QFile::link(Path("real/cmd.ini"), Path("cmd.ini")));
    ASSERT_TRUE(w.SaveINI(Path("cmd.ini")));
    EXPECT_TRUE(QFileInfo(Path("cmd.ini")).isSymLink());
    EXPECT_TRUE(ReadFile(Path("real/cmd.ini")).contains("\r\nSINGLEWSNLIST=\r\n"));
}

}  // namespace
}  // namespace guitest
