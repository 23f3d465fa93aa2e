#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QSet>
#include <QStyle>
#include <QToolButton>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_names.h"
#include "changes_page.h"
#include "data_types.h"
#include "date_order.h"
#include "dates.h"
#include "history_run.h"
#include "html_run.h"
#include "image_tap.h"
#include "ini_profile.h"
#include "kovradb.h"
#include "output_file.h"
#include "program_folder.h"
#include "qt_locale.h"
#include "report_file.h"
#include "report_font.h"
#include "svcutil.h"
#include "ui_main_window.h"

namespace app {
namespace {

const QString kSeparatorLine(72, QLatin1Char('-'));
const QString kBlankLine;

// The pickers hold a date and the time of day of the window's design, which setting a
// date never changes.
constexpr int kFromHour = 11, kFromMinute = 36, kFromSecond = 4, kFromMsec = 705;
constexpr int kThruHour = 11, kThruMinute = 36, kThruSecond = 19, kThruMsec = 216;

const QDate kDateBase(1899, 12, 30);

double DateToValue(const QDate& d) {
    return static_cast<double>(kDateBase.daysTo(d));
}
// The day of a date value is its whole part (date_order.h): -1.5 is 1899-12-29.
QDate ValueToDate(double v) {
    return kDateBase.addDays(static_cast<qint64>(kovra::DayOfDate(v)));
}

// Names pass byte for byte between files, the command line and the file system
// (byte_names.h); the window holds them as text.
std::filesystem::path FsPath(const QString& path) {
    return FsPathFromText(path);
}
std::string Bytes(const QString& text) {
    return BytesFromText(text);
}
QString FromBytes(const std::string& text) {
    return TextFromBytes(text);
}
bool IsFile(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_regular_file(FsPath(path), ec);
}
bool IsDir(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_directory(FsPath(path), ec);
}
QString CurrentDir() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? QDir::currentPath() : FromBytes(cwd.string());
}

// The command file keys, in the order SaveINI writes them.
const char* const kKeyReportDir = "REPORTDIR";
const char* const kKeyAppendList = "APPENDLIST";
const char* const kKeyProjList = "PROJLIST";
const char* const kKeyFromDate = "FROMDATE";
const char* const kKeyThruDate = "THRUDATE";
const char* const kKeyAutoDaysMode = "AUTODAYSMODE";
const char* const kKeyWriteKwdFile = "WRITEKWDFILE";
const char* const kKeySortRecs = "SORTRECS";
const char* const kKeySingleProjectMode = "SINGLEPROJECTMODE";
const char* const kKeyTimeStamp = "TIMESTAMP";
const char* const kKeyAutoDays = "AUTODAYS";
const char* const kKeySingleProject = "SINGLEPROJECT";
const char* const kKeySingleWsnList = "SINGLEWSNLIST";
// Additions of ours after the specified keys, each switched on by its own key: a
// command file without it runs as specified, and saving adds it only when it is on
// or the file has it already.
const char* const kKeyCheckDatabase = "CHECKDATABASE";
const char* const kKeyWhatChanged = "WHATCHANGED";

constexpr int kMinDays = 1;
constexpr int kMaxDays = 100;

// A command-file date in the ISO form "2026-12-07": four-digit year, two-digit month
// and day. Read when the locale's short date form does not read the text, so that a
// command file written by a script reads on every machine.
bool ParseIsoDate(const std::string& text, double* date) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    const QDate d = QDate::fromString(QString::fromLatin1(text.c_str()), Qt::ISODate);
    if (!d.isValid()) return false;
    *date = DateToValue(d);
    return true;
}

// The file name without its extension ("C:/a/daily.txt" -> "C:/a/daily").
QString WithoutExtension(const QString& path) {
    const int slash = static_cast<int>(path.lastIndexOf(QLatin1Char('/')));
    const int dot = static_cast<int>(path.lastIndexOf(QLatin1Char('.')));
    return dot > slash ? path.left(dot) : path;
}

// A command file that starts with a UTF-8 byte order mark is read as the profile rules
// read it: the mark is text of the first line, so a [SETTINGS] header there is no header
// and every key under it takes its default. A batch run says so on standard error, as
// nobody watches its window.
void WarnOfSettingsHiddenByUtf8Mark(const QString& commandFile) {
    const std::optional<std::string> hidden =
        ini::ProfileReader(FsPath(commandFile)).SectionHiddenByUtf8Mark();
    if (!hidden ||
        QByteArray::fromStdString(*hidden).compare(kSettingsSection, Qt::CaseInsensitive) != 0)
        return;
    std::fprintf(stderr,
                 "Warning: %s starts with a UTF-8 byte order mark: its first line [%s] is not "
                 "read as a section header, and the keys under it take their defaults\n",
                 Bytes(commandFile).c_str(), hidden->c_str());
}

}  // namespace

QEvent::Type BatchMessage() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostBatchMessage(int code) {
    QCoreApplication::postEvent(qApp, new BatchEvent(code));
}

// ---------------------------------------------------------------------------
// Window creation

TMainForm1::TMainForm1(AppEnvironment env, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TMainForm1>()), env_(std::move(env)) {
    ui_->setupUi(this);
    DataTypeBoxes();  // every data type's row names a check box of the window, or it stops here
    dialogs_ = env_.dialogs ? env_.dialogs : std::make_shared<QtDialogs>();
    locale_ = env_.locale ? env_.locale : std::make_shared<QtSystemLocale>();
    if (env_.programDir.isEmpty()) env_.programDir = QCoreApplication::applicationDirPath();
    if (env_.startDir.isEmpty()) env_.startDir = QDir::currentPath();

    runLog_ =
        std::make_unique<WindowRunLog>(ui_->Memo1, ui_->ProgressBar1, ui_->btnAbort, &abortFlag_);
    ctx_.Log = runLog_.get();
    ctx_.RunErrorCount = &runErrorCount_;
    ctx_.DateLocale = locale_.get();
    if (env_.clock) ctx_.Clock = env_.clock;

    ui_->Memo1->setFont(ReportFont());
    ui_->btnScan->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui_->btnExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui_->sbSaveRpt->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui_->UpDnDays->setFixedWidth(ui_->UpDnDays->sizeHint().height());
    ui_->UpDnDays->setFocusPolicy(Qt::NoFocus);
    ui_->btnPopulateDates->setVisible(false);
    // The Changes page (an addition) after the Report page.
    changesPage_ = new ChangesPage(ui_->PageControl1);
    ui_->PageControl1->insertTab(ui_->PageControl1->indexOf(ui_->TabSheet3) + 1, changesPage_,
                                 QStringLiteral("Changes"));
    connect(changesPage_, &ChangesPage::saveHtmlRequested, this, [this] { btnSaveHtmlClick(); });

    // Handlers.
    connect(ui_->btnScan, &QAbstractButton::clicked, this, [this] { btnScanClick(); });
    connect(ui_->btnExit, &QAbstractButton::clicked, this, [this] { btnExitClick(); });
    connect(ui_->btnAbort, &QAbstractButton::clicked, this, [this] { btnAbortClick(); });
    connect(ui_->sbSaveRpt, &QAbstractButton::clicked, this, [this] { sbSaveRptClick(); });
    connect(ui_->rbMultiProject, &QAbstractButton::toggled, this, [this] { rbModeClick(); });
    connect(ui_->rbSingleProject, &QAbstractButton::toggled, this, [this] { rbModeClick(); });
    connect(ui_->btnBrowseSingleProject, &QAbstractButton::clicked, this,
            [this] { btnBrowseSingleProjectClick(); });
    connect(ui_->btnBrowseSingleWsnFile, &QAbstractButton::clicked, this,
            [this] { btnBrowseSingleWsnFileClick(); });
    connect(ui_->btnAllOpts, &QAbstractButton::clicked, this,
            [this] { btnAllOptsClick(ui_->btnAllOpts); });
    connect(ui_->btnNoOPts, &QAbstractButton::clicked, this,
            [this] { btnAllOptsClick(ui_->btnNoOPts); });
    connect(ui_->btnAddProj, &QAbstractButton::clicked, this, [this] { btnAddProjClick(); });
    connect(ui_->btnDrop, &QAbstractButton::clicked, this, [this] { btnDropClick(); });
    connect(ui_->btnClear, &QAbstractButton::clicked, this, [this] { btnClearClick(); });
    connect(ui_->btnLoadLast, &QAbstractButton::clicked, this, [this] { btnLoadLastClick(); });
    connect(ui_->btnLoad, &QAbstractButton::clicked, this, [this] { btnLoadClick(); });
    connect(ui_->btnSave, &QAbstractButton::clicked, this, [this] { btnSaveClick(); });
    for (QAbstractButton* b : {ui_->btnSaveOpts, ui_->btnSaveOpts2})
        connect(b, &QAbstractButton::clicked, this, [this] { btnSaveOptsClick(); });
    for (QAbstractButton* b : {ui_->btnLoadOpts, ui_->btnLoadOpts2})
        connect(b, &QAbstractButton::clicked, this, [this] { btnLoadOptsClick(); });
    connect(ui_->CkDays, &QAbstractButton::clicked, this, [this] { CkDaysClick(ui_->CkDays); });
    connect(ui_->UpDnDays, &QSpinBox::valueChanged, this, [this](int value) {
        ui_->EditDays->setText(QString::number(value));
        if (!settingDays_) CkDaysClick(ui_->UpDnDays);
    });
    connect(ui_->btnSinceYesterday, &QAbstractButton::clicked, this,
            [this] { SetDaysAndRecompute(1); });
    connect(ui_->btnOneWeek, &QAbstractButton::clicked, this, [this] { SetDaysAndRecompute(7); });
    connect(ui_->btnLastMonth, &QAbstractButton::clicked, this,
            [this] { SetDaysAndRecompute(30); });
    connect(ui_->btnPopulateDates, &QAbstractButton::clicked, this,
            [this] { btnPopulateDatesClick(); });

    // 1. The batch message and the application-wide filter (which also previews keys).
    BatchMessage();
    qApp->installEventFilter(this);
    // 2. - 4.
    ui_->PageControl1->setCurrentWidget(ui_->TabSheet1);
    ui_->btnAbort->setVisible(false);
    ui_->AbortLabel->setVisible(false);
    ui_->ProgressBar1->setVisible(false);
    ui_->Label1->clear();
    projectListFile_.clear();
    lastBrowseDir_.clear();
    // 5. - 6.
    reportDir_ = env_.programDir;
    runLog_->Clear();
    batchMode_ = false;
    // 7.
    const double now = Now();
    SetPickerDate(ui_->fromdate, now - 1);
    SetPickerDate(ui_->thrudate, now);
    UpdateProjectsTab();
    // 8. - 9.
    if (!env_.arguments.isEmpty()) {
        PostBatchMessage(kBatchStartCode);
    } else {
        QDir::setCurrent(env_.programDir);
        LoadINI(DefaultCommandFilePath());
    }
}

TMainForm1::~TMainForm1() = default;

// ---------------------------------------------------------------------------
// Small helpers

double TMainForm1::Now() const {
    return env_.clock ? env_.clock() : scan::NowLocal();
}

QString TMainForm1::NowText() const {
    return FromBytes(scan::FormatDateTime(Now(), *locale_));
}

QString TMainForm1::DefaultCommandFilePath() const {
    return QDir(env_.programDir).filePath(QString::fromLatin1(kDefaultCommandFileName));
}

QCheckBox* TMainForm1::TypeBox(const scan::DataTypeInfo& type) const {
    auto* box = ui_->GroupBox3->findChild<QCheckBox*>(QLatin1String(type.checkBox));
    if (box == nullptr)
        qFatal("The window has no check box %s for data type %d", type.checkBox,
               static_cast<int>(type.code));
    return box;
}

QList<QCheckBox*> TMainForm1::DataTypeBoxes() const {
    QList<QCheckBox*> boxes;
    for (const scan::DataTypeInfo& type : scan::DataTypes())
        boxes << TypeBox(type);
    return boxes;
}

void TMainForm1::SetPickerDate(QDateEdit* picker, double dateValue) {
    picker->setDate(ValueToDate(dateValue));
}

// The picker's day at its time of day; before 1899-12-30 the time of day goes away
// from zero, so that the day stays the value's whole part.
double TMainForm1::FromDateValue() const {
    return kovra::DateTimeValue(DateToValue(ui_->fromdate->date()),
                                scan::EncodeTime(kFromHour, kFromMinute, kFromSecond, kFromMsec));
}

double TMainForm1::ThruDateValue() const {
    return kovra::DateTimeValue(DateToValue(ui_->thrudate->date()),
                                scan::EncodeTime(kThruHour, kThruMinute, kThruSecond, kThruMsec));
}

scan::ScanOptionSet TMainForm1::ReadScanOptions() const {
    scan::ScanOptionSet options{};
    for (const scan::DataTypeInfo& type : scan::DataTypes())
        options[static_cast<std::size_t>(type.code)] = TypeBox(type)->isChecked();
    return options;
}

QStringList TMainForm1::ProjectList() const {
    QStringList out;
    for (int i = 0; i < ui_->lbProjects->count(); ++i)
        out << ui_->lbProjects->item(i)->text();
    return out;
}

void TMainForm1::ShowMessage(const QString& text) {
    if (batchMode_) {
        // A batch run never waits on a box: the message goes to standard error.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    dialogs_->ShowMessage(this, text);
}

void TMainForm1::ShowError(const QString& text) {
    if (batchMode_) {
        BatchFailure(batchCommandFile_, text, true);
        batchErrors_ = text;
        return;
    }
    dialogs_->ShowError(this, text);
}

QStringList TMainForm1::AskFiles(const FileDialogRequest& request) {
    return dialogs_->AskFiles(this, request);
}

QString TMainForm1::ResolveRunPath(const QString& path) const {
    if (path.isEmpty() || QFileInfo(path).isAbsolute()) return path;
    return QDir(runStartDir_).filePath(path);
}

// ---------------------------------------------------------------------------
// Running state

void TMainForm1::SetRunControlsEnabled(bool enabled) {
    // The list, the mode and the command-file controls would change what a running
    // scan reads; they wait until it is over.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->GroupBox1, ui_->lbProjects, ui_->btnAddProj, ui_->btnDrop, ui_->btnClear,
             ui_->btnLoadLast, ui_->btnLoad, ui_->btnSave, ui_->btnSaveOpts, ui_->btnLoadOpts,
             ui_->btnSaveOpts2, ui_->btnLoadOpts2, ui_->ckAppendLists, ui_->btnPopulateDates})
        w->setEnabled(enabled);
}

void TMainForm1::EnterRunningState() {
    running_ = true;
    abortFlag_ = false;
    ui_->btnAbort->setEnabled(true);
    ui_->btnAbort->setVisible(true);
    ui_->AbortLabel->setVisible(false);
    ui_->ProgressBar1->setRange(0, 100);
    ui_->ProgressBar1->setValue(0);
    ui_->ProgressBar1->setVisible(true);
    ui_->PageControl1->setCurrentWidget(ui_->TabSheet3);
    ui_->btnExit->setEnabled(false);
    ui_->btnScan->setEnabled(false);
    SetRunControlsEnabled(false);
}

void TMainForm1::LeaveRunningState() {
    runLog_->Flush();
    ui_->btnAbort->setVisible(false);
    ui_->btnExit->setEnabled(true);
    ui_->btnScan->setEnabled(true);
    ui_->ProgressBar1->setVisible(false);
    ui_->AbortLabel->setVisible(false);
    SetRunControlsEnabled(true);
    running_ = false;
}

void TMainForm1::closeEvent(QCloseEvent* event) {
    // FormClose: refused while the ABORT button is shown (a run is in progress).
    if (running_ || !ui_->btnAbort->isHidden()) {
        event->ignore();
        return;
    }
    event->accept();
}

// ---------------------------------------------------------------------------
// Application-wide filter: the batch message and the key preview

bool TMainForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == BatchMessage()) {
        const int code = static_cast<BatchEvent*>(event)->Code();
        if (code == kBatchStartCode) {
            // A start that arrives while a run is in progress is ignored.
            if (!running_) RunBatch();
        } else if (code == kBatchCloseCode) {
            close();
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        bool consumed = false;
        FormKeyDown(static_cast<QKeyEvent*>(event), &consumed);
        if (consumed) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm1::FormKeyDown(QKeyEvent* event, bool* consumed) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (key == Qt::Key_F12 && mods == (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        ui_->btnPopulateDates->setVisible(true);  // the key is not consumed
        return;
    }
    if (mods != Qt::NoModifier) return;
    if (key == Qt::Key_Escape) {
        // The cancel button.
        if (ui_->btnExit->isEnabled()) {
            *consumed = true;
            ui_->btnExit->click();
        }
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The default button, unless the focus is on another button or in the memo.
        QWidget* focus = focusWidget();
        if (focus && (focus == ui_->Memo1 || ui_->Memo1->isAncestorOf(focus))) return;
        if (auto* button = qobject_cast<QPushButton*>(focus); button && button != ui_->btnScan) {
            if (button->isEnabled()) {
                *consumed = true;
                button->click();
            }
            return;
        }
        if (auto* tool = qobject_cast<QToolButton*>(focus)) {
            *consumed = true;
            tool->click();
            return;
        }
        if (ui_->btnScan->isEnabled()) {
            *consumed = true;
            ui_->btnScan->click();
        }
    }
}

// ---------------------------------------------------------------------------
// Bottom bar, report page, mode buttons, All/None

void TMainForm1::btnExitClick() {
    QDir::setCurrent(env_.programDir);
    const QString path = DefaultCommandFilePath();
    const std::string text = "Default Command File Name : \r" + Bytes(path);
    const std::int32_t answer =
        kovra::GetYesNoCancel(this, "Save Default Command File?", text.c_str());
    if (answer == -1) return;
    if (answer == 1 && !SaveINI(path)) return;  // nothing is lost: the window stays open
    close();
}

void TMainForm1::btnAbortClick() {
    abortFlag_ = true;
    QCoreApplication::processEvents();
    ui_->btnAbort->setVisible(false);
    ui_->AbortLabel->setVisible(true);
}

void TMainForm1::sbSaveRptClick() {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = QStringLiteral("Save Kovra Scan Report");
    request.filter = QStringLiteral("Text Files (.txt)|*.txt|All Files|*.*");
    request.presetName = QStringLiteral("ROVAZAVIV.TXT");
    request.initialDir = reportDir_;
    const QStringList files = AskFiles(request);
    if (files.isEmpty()) return;
    if (!WriteReportLines(files.first(), runLog_->Lines())) {
        ShowError(QStringLiteral("Unable to write to %1").arg(files.first()));
        return;
    }
    // HTMLREPORT (an addition): the last run's page beside the saved report.
    if (ui_->ckHtmlReport->isChecked() && !htmlRun_.projects.empty()) {
        const QString page = FromBytes(report::HtmlNameBeside(Bytes(files.first())));
        htmlRun_.reportFile = Bytes(files.first());
        QString reason;
        if (!SaveHtmlReport(page, &reason))
            ShowError(QStringLiteral("Unable to write to %1 (%2)").arg(page, reason));
    }
}

void TMainForm1::UpdateProjectsTab() {
    const int index = ui_->PageControl1->indexOf(ui_->TabSheet2);
    ui_->PageControl1->setTabVisible(index, ui_->rbMultiProject->isChecked());
}

void TMainForm1::rbModeClick() {
    UpdateProjectsTab();
}

void TMainForm1::btnBrowseSingleProjectClick() {
    BrowseSingleFile(QStringLiteral("Select Kovra Project INI file"),
                     QStringLiteral("Kovra INI Files (.INI)|*.ini|All Files|*.*"),
                     ui_->EditSingleProject);
}

void TMainForm1::btnBrowseSingleWsnFileClick() {
    BrowseSingleFile(QStringLiteral("Select Kovra WSN List File"),
                     QStringLiteral("Kovra WSN Files (.WSN)|*.wsn|All Files|*.*"),
                     ui_->EditSingleWSNFile);
}

// Lets the user pick one file for a single-project field; a chosen file fills the
// field, becomes the next browse folder and selects single-project mode.
void TMainForm1::BrowseSingleFile(const QString& title, const QString& filter, QLineEdit* field) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::OpenOne;
    request.title = title;
    request.filter = filter;
    request.initialDir = lastBrowseDir_;
    const QStringList files = AskFiles(request);
    if (files.isEmpty()) return;
    field->setText(QDir::toNativeSeparators(files.first()));
    lastBrowseDir_ = QFileInfo(files.first()).absolutePath();
    ui_->rbSingleProject->setChecked(true);
}

void TMainForm1::btnAllOptsClick(QObject* sender) {
    const bool all = sender == ui_->btnAllOpts;
    for (QCheckBox* box : DataTypeBoxes())
        box->setChecked(all);
}

// ---------------------------------------------------------------------------
// Project lists

bool TMainForm1::AddProject(const QString& entry) {
    for (int i = 0; i < ui_->lbProjects->count(); ++i)
        if (ui_->lbProjects->item(i)->text().compare(entry, Qt::CaseInsensitive) == 0) return false;
    ui_->lbProjects->addItem(entry);
    return true;
}

void TMainForm1::LoadList(const QString& path) {
    // Checked means replace, not checked means add.
    if (ui_->ckAppendLists->isChecked()) ui_->lbProjects->clear();
    const std::int32_t handle = svc::COPENASCIIFILE(Bytes(path).c_str(), 0);
    if (handle == 0) return;
    QSet<QString> listed;
    for (const QString& entry : ProjectList())
        listed.insert(entry.toCaseFolded());
    char buffer[1025];
    while (svc::CREADASCIIFILE(handle, 1024, buffer) > 0) {
        const QString entry = FromBytes(buffer);
        if (entry.isEmpty()) continue;  // an empty line names no project
        const QString folded = entry.toCaseFolded();
        if (listed.contains(folded)) continue;
        listed.insert(folded);
        ui_->lbProjects->addItem(entry);
    }
    svc::CCLOSEASCIIFILE(handle);
    ui_->Label1->setText(QStringLiteral("List File: ") + path);
}

bool TMainForm1::SaveList(const QString& path, QString* reason) {
    const QStringList entries = ProjectList();
    if (entries.isEmpty()) return true;
    // The handle writes a new file that replaces the old one only when complete.
    const std::int32_t handle = svc::COPENASCIIFILE(Bytes(path).c_str(), 1);
    int err = handle == 0 ? errno : 0;
    for (int i = 0; err == 0 && i < entries.size(); ++i) {
        if (svc::CWRITEASCIIFILE(handle, Bytes(entries[i]).c_str()) != 0) err = errno;
    }
    // after a failed write the close discards the new file
    if (handle != 0 && svc::CCLOSEASCIIFILE(handle) != 0 && err == 0) err = errno;
    if (err != 0 && reason) *reason = QString::fromLocal8Bit(std::strerror(err));
    return err == 0;
}

void TMainForm1::btnAddProjClick() {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::OpenMany;
    request.title = QStringLiteral("Select Kovra Project INI file(s)");
    request.filter = QStringLiteral("Kovra INI Files (.INI)|*.ini|All Files|*.*");
    request.initialDir = lastBrowseDir_;
    for (const QString& file : AskFiles(request)) {
        const QString entry = QDir::toNativeSeparators(file);
        if (AddProject(entry)) lastBrowseDir_ = QFileInfo(file).absolutePath();
    }
}

void TMainForm1::btnDropClick() {
    qDeleteAll(ui_->lbProjects->selectedItems());
    projectListFile_.clear();
}

void TMainForm1::btnClearClick() {
    ui_->lbProjects->clear();
    projectListFile_.clear();
}

bool TMainForm1::LoadDefaultList() {
    QDir::setCurrent(env_.programDir);
    const QString path = QDir(env_.programDir).filePath(QString::fromLatin1(kDefaultListFileName));
    if (!QFileInfo(path).isFile()) {
        // A single-project batch run scans no list, so there is nothing to tell.
        if (!batchMode_ || ui_->rbMultiProject->isChecked())
            ShowMessage(QStringLiteral("Default file containing last list not found"));
        return false;
    }
    LoadList(path);
    return true;
}

void TMainForm1::btnLoadLastClick() {
    LoadDefaultList();
}

void TMainForm1::btnLoadClick() {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::OpenOne;
    request.title = QStringLiteral("Select File Containing List Kovra Project INI files");
    request.filter = QStringLiteral("All Files|*.*");
    request.presetName = QStringLiteral("ROVAZAVIV.LST");
    request.initialDir = reportDir_;
    const QStringList files = AskFiles(request);
    if (files.isEmpty()) return;
    LoadList(files.first());
    projectListFile_ = files.first();
}

void TMainForm1::btnSaveClick() {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = QStringLiteral("Save File Containing List Kovra Project INI files");
    request.filter = QStringLiteral("All Files|*.*");
    request.presetName = QStringLiteral("ROVAZAVIV.LST");
    request.initialDir = reportDir_;
    const QStringList files = AskFiles(request);
    if (files.isEmpty()) return;
    SaveList(files.first());
    projectListFile_ = files.first();
}

// ---------------------------------------------------------------------------
// Command file

TMainForm1::LoadOutcome TMainForm1::LoadINI(const QString& path) {
    // 1.
    if (!IsFile(path)) return LoadOutcome::Missing;
    const ini::ProfileReader file(FsPath(path));
    const char* const S = kSettingsSection;
    auto text = [&](const char* key) { return FromBytes(file.ReadString(S, key, "")); };
    auto flag = [&](const char* key, bool fallback) { return file.ReadBool(S, key, fallback); };

    // 2.
    if (const QString dir = text(kKeyReportDir); !dir.isEmpty()) reportDir_ = dir;
    // 3.
    // Every data type is on unless its key says otherwise.
    ui_->ckAppendLists->setChecked(flag(kKeyAppendList, false));
    for (const scan::DataTypeInfo* type : scan::CommandFileKeyOrder())
        TypeBox(*type)->setChecked(flag(type->commandKey, true));
    const std::pair<QAbstractButton*, std::pair<const char*, bool>> booleans[] = {
        {ui_->ckKwdFile, {kKeyWriteKwdFile, false}},
        {ui_->ckSortRecs, {kKeySortRecs, false}},
        {ui_->ckTimeStamp, {kKeyTimeStamp, true}},
        {ui_->ckCheckDatabase, {kKeyCheckDatabase, false}},
        {ui_->ckHtmlReport, {kKeyHtmlReport, false}},
    };
    for (const auto& [box, key] : booleans)
        box->setChecked(flag(key.first, key.second));
    // 4.
    projectListFile_ = text(kKeyProjList);
    // 5.
    const bool single = flag(kKeySingleProjectMode, false);
    ui_->rbSingleProject->setChecked(single);
    ui_->rbMultiProject->setChecked(!single);
    UpdateProjectsTab();
    // 6.
    ui_->EditSingleProject->setText(text(kKeySingleProject));
    ui_->EditSingleWSNFile->setText(text(kKeySingleWsnList));
    // 7.
    const int currentYear = ValueToDate(Now()).year();
    for (const auto& [key, picker] :
         {std::pair{kKeyFromDate, ui_->fromdate}, std::pair{kKeyThruDate, ui_->thrudate}}) {
        const std::string value = file.ReadString(S, key, "");
        if (value.empty()) continue;
        double date = 0;
        if (!scan::ParseShortDate(value, *locale_, currentYear, &date) &&
            !ParseIsoDate(value, &date)) {
            ShowError(QStringLiteral("'%1' is not a valid date").arg(FromBytes(value)));
            if (batchMode_) {
                const QString example =
                    FromBytes(scan::FormatShortDate(DateToValue(QDate(2026, 12, 7)), *locale_));
                std::fprintf(stderr,
                             "%s: dates are read in the short date form of the locale (%s) "
                             "or as YYYY-MM-DD (2026-12-07)\n",
                             key, example.toLocal8Bit().constData());
            }
            return LoadOutcome::Failed;
        }
        SetPickerDate(picker, date);
    }
    // 8.
    ui_->CkDays->setChecked(flag(kKeyAutoDaysMode, false));
    // 9. The spin control holds 1..100; a count outside goes to the nearer bound.
    {
        const int days = std::clamp(file.ReadInteger(S, kKeyAutoDays, 1), kMinDays, kMaxDays);
        settingDays_ = true;
        ui_->UpDnDays->setValue(days);
        settingDays_ = false;
        ui_->EditDays->setText(QString::number(ui_->UpDnDays->value()));
    }
    // Additions: since the last good run and the run history; absent keys give defaults.
    ui_->ckSinceLastRun->setChecked(flag(kKeySinceLastRun, false));
    historySettings_.historyFile = text(kKeyHistoryFile);
    historySettings_.keepDays =
        std::max(1, file.ReadInteger(S, kKeyHistoryDays, history::kDefaultKeepDays));
    historySettings_.warnDays =
        std::max(0, file.ReadInteger(S, kKeySinceLastRunWarn, history::kDefaultWarnDays));
    whatChanged_ = flag(kKeyWhatChanged, false);
    lastCommandFile_ = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // 10.
    if (ui_->CkDays->isChecked()) CkDaysClick(nullptr);
    // 11.
    if (!projectListFile_.isEmpty())
        LoadList(projectListFile_);
    else
        LoadDefaultList();
    // 12.
    QCoreApplication::processEvents();
    return LoadOutcome::Loaded;
}

bool TMainForm1::SaveINI(const QString& path) {
    const std::filesystem::path file = FsPath(path);
    auto bit = [](const QAbstractButton* b) { return std::string(b->isChecked() ? "1" : "0"); };
    using Key = std::pair<const char*, std::string>;
    const Key before[] = {
        {kKeyReportDir, Bytes(reportDir_)},
        {kKeyAppendList, bit(ui_->ckAppendLists)},
        {kKeyProjList, Bytes(projectListFile_)},
        {kKeyFromDate, scan::FormatShortDate(FromDateValue(), *locale_)},
        {kKeyThruDate, scan::FormatShortDate(ThruDateValue(), *locale_)},
    };
    const Key after[] = {
        {kKeyAutoDaysMode, bit(ui_->CkDays)},
        {kKeyWriteKwdFile, bit(ui_->ckKwdFile)},
        {kKeySortRecs, bit(ui_->ckSortRecs)},
        {kKeySingleProjectMode, bit(ui_->rbSingleProject)},
        {kKeyTimeStamp, bit(ui_->ckTimeStamp)},
        {kKeyAutoDays, std::to_string(ui_->UpDnDays->value())},
        {kKeySingleProject, Bytes(ui_->EditSingleProject->text())},
        {kKeySingleWsnList, Bytes(ui_->EditSingleWSNFile->text())},
    };
    // The data types' keys between the dates and the other options.
    std::vector<Key> keys(std::begin(before), std::end(before));
    for (const scan::DataTypeInfo* type : scan::CommandFileKeyOrder())
        keys.emplace_back(type->commandKey, bit(TypeBox(*type)));
    keys.insert(keys.end(), std::begin(after), std::end(after));
    // One replacement of the whole file: all keys are saved, or the file stays as it was.
    std::vector<std::pair<std::string_view, std::string_view>> values;
    for (const auto& [key, value] : keys)
        values.emplace_back(key, value);
    // The keys of the additions are written only when they are in use or already in
    // the file, so a command file without them stays without them.
    const auto present = [&](const char* key) {
        return ini::ReadProfileString(file, kSettingsSection, key).has_value();
    };
    std::vector<std::pair<const char*, std::string>> extra;
    if (ui_->ckSinceLastRun->isChecked() || present(kKeySinceLastRun))
        extra.emplace_back(kKeySinceLastRun, bit(ui_->ckSinceLastRun));
    if (!historySettings_.historyFile.isEmpty() || present(kKeyHistoryFile))
        extra.emplace_back(kKeyHistoryFile, Bytes(historySettings_.historyFile));
    if (historySettings_.keepDays != history::kDefaultKeepDays || present(kKeyHistoryDays))
        extra.emplace_back(kKeyHistoryDays, std::to_string(historySettings_.keepDays));
    if (historySettings_.warnDays != history::kDefaultWarnDays || present(kKeySinceLastRunWarn))
        extra.emplace_back(kKeySinceLastRunWarn, std::to_string(historySettings_.warnDays));
    if (whatChanged_ || present(kKeyWhatChanged))
        extra.emplace_back(kKeyWhatChanged, whatChanged_ ? "1" : "0");
    for (const auto& [key, value] : extra)
        values.emplace_back(key, value);
    const std::string checkDatabase = bit(ui_->ckCheckDatabase);
    if (ui_->ckCheckDatabase->isChecked() ||
        ini::ReadProfileString(file, kSettingsSection, kKeyCheckDatabase).has_value())
        values.emplace_back(kKeyCheckDatabase, checkDatabase);
    const std::string htmlReport = bit(ui_->ckHtmlReport);
    if (ui_->ckHtmlReport->isChecked() || present(kKeyHtmlReport))
        values.emplace_back(kKeyHtmlReport, htmlReport);
    if (!ini::WriteProfileStrings(file, kSettingsSection, values)) {
        ShowError(QStringLiteral("Unable to write to %1").arg(path));
        return false;
    }
    lastCommandFile_ = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return true;
}

void TMainForm1::btnSaveOptsClick() {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = QStringLiteral("Save RovazAviv INI File");
    request.filter = QStringLiteral("RovazAviv Files (.ini)|*.ini|All Files|*.*");
    request.initialDir = reportDir_;
    const QStringList files = AskFiles(request);
    if (files.isEmpty()) return;
    const QString base = WithoutExtension(files.first());
    const QString name = base + QStringLiteral(".ini");
    if (projectListFile_.isEmpty()) {
        projectListFile_ = base + QStringLiteral("_PROJECTS.LST");
        SaveList(projectListFile_);
    }
    SaveINI(name);
}

void TMainForm1::btnLoadOptsClick() {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::OpenOne;
    request.title = QStringLiteral("Load RovazAviv INI File");
    request.filter = QStringLiteral("RovazAviv Files (.ini)|*.ini|All Files|*.*");
    request.initialDir = reportDir_;
    const QStringList files = AskFiles(request);
    if (files.isEmpty()) return;
    LoadINI(files.first());
}

void TMainForm1::CkDaysClick(QObject* sender) {
    if (sender && !ui_->CkDays->isChecked()) return;
    const int days = ui_->UpDnDays->value();
    const double now = Now();
    SetPickerDate(ui_->fromdate, now - days);
    SetPickerDate(ui_->thrudate, now);
}

void TMainForm1::SetDaysAndRecompute(int days) {
    settingDays_ = true;
    ui_->UpDnDays->setValue(days);
    settingDays_ = false;
    ui_->EditDays->setText(QString::number(ui_->UpDnDays->value()));
    CkDaysClick(nullptr);
}

// ---------------------------------------------------------------------------
// Scan run

void TMainForm1::ListCommandFile(const QString& path) {
    const std::int32_t handle = svc::COPENASCIIFILE(Bytes(path).c_str(), 0);
    if (handle == 0) return;
    runLog_->LogLine(QStringLiteral(" "));
    runLog_->LogLine(QStringLiteral("BATCH COMMAND FILE: ") + path);
    char buffer[1025];
    while (svc::CREADASCIIFILE(handle, 1024, buffer) > 0)
        runLog_->LogLine(std::string(buffer));
    runLog_->LogLine(QStringLiteral(" "));
    svc::CCLOSEASCIIFILE(handle);
}

void TMainForm1::btnScanClick() {
    if (running_) return;
    // 1.
    if (!batchMode_ &&
        kovra::GetOKCancel(this, "Start Project Scan?",
                           "Ready to begin project scanning for data changes.") == -1)
        return;
    // 2. The run works on its own copy of the list. Relative paths mean the folder
    // the run starts in for every project.
    QDir::setCurrent(env_.programDir);
    runStartDir_ = QDir::currentPath();
    const QStringList projects = ProjectList();
    const QString defaultList =
        QDir(env_.programDir).filePath(QString::fromLatin1(kDefaultListFileName));
    QString listError;
    const bool listSaved = SaveList(defaultList, &listError);
    const bool multiProject = ui_->rbMultiProject->isChecked();
    const QString singleProject = ui_->EditSingleProject->text();
    const QString singleWsnFile = ui_->EditSingleWSNFile->text();
    // 3.
    abortFlag_ = false;
    runErrorCount_ = 0;
    EnterRunningState();
    // The HTML report and the Changes page: the window's runs always fill the page; a
    // batch run only when a page is asked for.
    const double runStarted = Now();
    htmlWanted_ = !batchMode_ || ui_->ckHtmlReport->isChecked() || !env_.htmlReport.isEmpty();
    htmlRun_ = report::HtmlRun();
    htmlProjectKeys_.clear();
    // 4.
    const double fromDate = FromDateValue();
    const double thruDate = ThruDateValue();
    scanOptions_ = ReadScanOptions();
    // Since the last good run (an addition): each project gets its own range, through
    // today as in last-days mode, with the pickers' time of day for ThruDate.
    const bool sinceLastRun = ui_->ckSinceLastRun->isChecked();
    const double runThru =
        sinceLastRun ? std::floor(Now()) + (thruDate - std::floor(thruDate)) : thruDate;
    {
        const QString commandFile = batchMode_ ? batchCommandFile_
                                    : lastCommandFile_.isEmpty()
                                        ? QString::fromLatin1(history::kWindowRun)
                                        : lastCommandFile_;
        std::string types;
        for (std::int32_t code : SelectedTypes(scanOptions_))
            types += (types.empty() ? "" : ",") + std::to_string(code);
        const std::string options =
            "SINCELASTRUN=" + std::string(sinceLastRun ? "1" : "0") +
            " AUTODAYSMODE=" + (ui_->CkDays->isChecked() ? "1" : "0") +
            " AUTODAYS=" + std::to_string(ui_->UpDnDays->value()) +
            " WRITEKWDFILE=" + (ui_->ckKwdFile->isChecked() ? "1" : "0") +
            " SORTRECS=" + (ui_->ckSortRecs->isChecked() ? "1" : "0") +
            " SINGLEPROJECTMODE=" + (multiProject ? "0" : "1") + " TYPES=" + types;
        history_.Begin(Bytes(HistoryFilePath(historySettings_.historyFile, env_.programDir)),
                       Bytes(commandFile), Now(), fromDate, runThru, sinceLastRun, options);
    }
    // 5.
    runLog_->Clear();
    runLog_->LogLine(QStringLiteral("KOVRA PROJECT SCAN - ") + NowText());
    if (sinceLastRun) runLog_->LogLine(QStringLiteral("SINCE LAST GOOD RUN: ON"));
    if (whatChanged_ || (batchMode_ && env_.whatChanged))
        runLog_->LogLine(QStringLiteral("WHAT CHANGED: ON"));
    // The earlier default list stays; the next run's "Default List" would be stale.
    if (!listSaved) {
        ctx_.LogError(Bytes(QStringLiteral("Unable To Write Default Project List: %1 (%2)")
                                .arg(defaultList, listError) +
                            ProgramFolderHint(env_.programDir)));
        ReportContextErrors(batchCommandFile_, true);
    }
    // 6.
    if (batchMode_) {
        runLog_->LogLine(QStringLiteral("MULTI-PROJECT MODE:"));
        ListCommandFile(batchCommandFile_);
        runLog_->LogLine(QStringLiteral("PROJECT LIST:"));
        if (multiProject) {
            for (const QString& p : projects)
                runLog_->LogLine(p);
        } else {
            runLog_->LogLine(QStringLiteral("SINGLE PROJECT MODE:"));
            runLog_->LogLine(QStringLiteral("   Project: ") + singleProject);
            runLog_->LogLine(QStringLiteral("   WSNFile: ") + singleWsnFile);
        }
        runLog_->LogLine(QStringLiteral("  "));
    }
    // 7.
    runLog_->ProcessEventsNow();
    const bool writeWellDataFile = ui_->ckKwdFile->isChecked();
    const bool sortRecords = ui_->ckSortRecs->isChecked();
    // 8.
    kovra::KOVRA_Init(this, "");
    runLog_->LogLine(kBlankLine);
    // 9.
    ctx_.StartDir = Bytes(runStartDir_);
    ctx_.CheckDatabase = ui_->ckCheckDatabase->isChecked() || (batchMode_ && env_.checkDatabase);
    const bool summarize = batchMode_ && !env_.summaryJson.isEmpty();
    // What changed (an addition): each project's well images are compared and kept
    // while its well data file is written; the JSON of the changes is the run's.
    std::unique_ptr<changes::ChangesJson> changesJson;
    std::unique_ptr<changes::ImageTap> imageTap;
    auto runError = [&](const std::string& message) {
        scan::ScanContext run;
        run.Log = runLog_.get();
        run.RunErrorCount = &runErrorCount_;
        run.LogError(message);
        if (batchMode_) BatchFailure(batchCommandFile_, FromBytes(message), true);
    };
    if (whatChanged_ || (batchMode_ && env_.whatChanged)) {
        if (batchMode_ && !env_.changesJson.isEmpty()) {
            changesJson = std::make_unique<changes::ChangesJson>();
            std::string error;
            if (!changesJson->Open(Bytes(QDir(env_.startDir).absoluteFilePath(env_.changesJson)),
                                   &error)) {
                runError("Unable To Write Changes JSON: " + error);
                changesJson.reset();
            }
        }
        imageTap = std::make_unique<changes::ImageTap>(changesJson.get());
        // since the last good run, the images move with the marks: a run that cannot
        // record them puts its images back
        imageTap->SetKeepUndo(history_.SinceLastRun());
        ctx_.Tap = imageTap.get();
    }
    summary_.from = ui_->fromdate->date();
    summary_.thru = ui_->thrudate->date();
    if (multiProject) {
        for (qsizetype i = 0; i < projects.size(); ++i) {
            const QString& project = projects[i];
            // A terminal's progress line names the project: "[2/5] north: 37% ...".
            runLog_->SetStreamPrefix(QStringLiteral("[%1/%2] %3: ")
                                         .arg(i + 1)
                                         .arg(projects.size())
                                         .arg(QFileInfo(project).completeBaseName()));
            ScanOneProject(project, QString(), fromDate, runThru, writeWellDataFile, sortRecords,
                           summarize);
            if (abortFlag_) break;
        }
        runLog_->SetStreamPrefix(QString());
    } else {
        ScanOneProject(singleProject, singleWsnFile.trimmed(), fromDate, runThru,
                       writeWellDataFile, sortRecords, summarize);
    }
    ctx_.Tap = nullptr;
    if (changesJson) {
        std::string error;
        if (!changesJson->Commit(&error)) runError("Unable To Write Changes JSON: " + error);
    }
    // 10.
    runLog_->LogLine(kBlankLine);
    kovra::KOVRA_Term();
    runLog_->LogLine(kSeparatorLine);
    // 11.
    runLog_->LogLine(QStringLiteral("DONE - ") + NowText());
    // The outputs are published: the run goes into the history.
    if (!RecordRunHistory() && imageTap) {
        // The next run scans this run's range again: it compares with the images this
        // run found, so that its diff shows every change of the range.
        scan::ScanContext run;
        run.Log = runLog_.get();
        run.RunErrorCount = &runErrorCount_;
        imageTap->UndoRun(run);
    }
    if (htmlWanted_) FinishHtmlRun(runStarted);
    // 12.
    if (runErrorCount_ > 0)
        runLog_->LogLine(QStringLiteral("%1 ERRORS Listed").arg(runErrorCount_));
    // 13.
    LeaveRunningState();
}

void TMainForm1::ScanOneProject(const QString& project, const QString& wsnList, double fromDate,
                                double thruDate, bool writeWellDataFile, bool sortRecords,
                                bool summarize) {
    const bool sinceLastRun = history_.SinceLastRun();
    // The marks are kept by absolute names: a project is the same whichever way it is listed.
    const std::string projectKey = Bytes(QDir::cleanPath(ResolveRunPath(project)));
    const std::string wsnKey =
        wsnList.isEmpty() ? std::string() : Bytes(QDir::cleanPath(ResolveRunPath(wsnList)));
    double from = fromDate;
    if (sinceLastRun) {
        std::string error;
        if (!history_.ProjectFrom(projectKey, wsnKey, scanOptions_, fromDate, &from, &error)) {
            // No silent fallback to another range: the project is not scanned.
            scan::ScanContext refused;
            refused.Log = runLog_.get();
            refused.RunErrorCount = &runErrorCount_;
            runLog_->LogLine(kSeparatorLine);
            runLog_->LogLine(QStringLiteral("PROJECT: ") + project);
            const std::string message =
                "Run History Cannot Be Read: " + history_.HistoryPath() + " (" + error + ")";
            refused.LogError(message);
            if (batchMode_) BatchFailure(project, FromBytes(message), false);
            if (summarize)
                summary_.projects.append(ProjectSummary(Bytes(project), refused, scanOptions_));
            history_.AddProject(projectKey, wsnKey, refused, scanOptions_, 0, 0, abortFlag_,
                                writeWellDataFile);
            if (htmlWanted_) AddHtmlProject(project, projectKey, refused, 0, 0);
            return;
        }
        const double days = std::floor(thruDate) - from;
        if (days > historySettings_.warnDays)
            std::fprintf(stderr, "Warning: %s has had no good run since %s (%d days)\n",
                         Bytes(project).c_str(), history::FormatDay(from).c_str(),
                         static_cast<int>(days));
    }
    scan::ScanProject(ctx_, Bytes(project), scanOptions_, from, thruDate, writeWellDataFile,
                      sortRecords, Bytes(wsnList));
    if (summarize) {
        QJsonObject summary = ProjectSummary(Bytes(project), ctx_, scanOptions_);
        if (sinceLastRun) {
            summary.insert(QStringLiteral("from"), ValueToDate(from).toString(Qt::ISODate));
            summary.insert(QStringLiteral("thru"), ValueToDate(thruDate).toString(Qt::ISODate));
        }
        summary_.projects.append(summary);
    }
    history_.AddProject(projectKey, wsnKey, ctx_, scanOptions_, from, thruDate, abortFlag_,
                        writeWellDataFile);
    if (htmlWanted_) AddHtmlProject(project, projectKey, ctx_, from, thruDate);
    ReportContextErrors(project, false);
}

bool TMainForm1::RecordRunHistory() {
    // The status a batch run will end with, unless saving its report fails later.
    int status = runErrorCount_ > 0 || abortFlag_ ? kBatchErrorsListed : kBatchOk;
    if (batchMode_ && !EmptyProjectListReason().isEmpty()) status = kBatchFailed;
    std::string error;
    if (history_.Record(Now(), status, historySettings_.keepDays, &error)) return true;
    const std::string& path = history_.HistoryPath();
    // The default history lives in the program's or the per-user folder: say how a
    // service account gets one it may write.
    if (historySettings_.historyFile.isEmpty()) error += Bytes(ProgramFolderHint(env_.programDir));
    if (!history_.SinceLastRun()) {
        // Only a record is lost; the run itself is as specified.
        std::fprintf(stderr, "Warning: the run history %s was not written (%s)\n", path.c_str(),
                     error.c_str());
        return true;
    }
    // The marks did not move: the next run scans this run's range again.
    scan::ScanContext run;
    run.Log = runLog_.get();
    run.RunErrorCount = &runErrorCount_;
    const std::string message = "Run History Not Written: " + path + " (" + error + ")";
    run.LogError(message);
    if (batchMode_)
        BatchFailure(batchCommandFile_, FromBytes(message), true);
    else
        std::fprintf(stderr, "rovazaviv: %s\n", message.c_str());
    return false;
}

// ---------------------------------------------------------------------------
// Batch mode

void TMainForm1::BatchFailure(const QString& source, const QString& message, bool runLevel) {
    if (!batchMode_) return;
    if (runLevel) summary_.errors.append(message);
    // a terminal's progress line goes first, so that the message has a line of its own
    runLog_->EndStreamProgress();
    // names keep every byte (byte_names.h); the message is one line
    QString text = message;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const std::string line = source.isEmpty() ? "rovazaviv: " + Bytes(text)
                                              : "rovazaviv: " + Bytes(source) + ": " + Bytes(text);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void TMainForm1::ReportContextErrors(const QString& source, bool runLevel) {
    if (!batchMode_) return;
    for (const std::string& e : ctx_.ProjectErrors)
        BatchFailure(source, FromBytes(e), runLevel);
    ctx_.ProjectErrors.clear();
}

void TMainForm1::FinishBatch(int status, const QString& failure, bool reportLocation) {
    runLog_->EndStreamProgress();
    // 7. - 8.
    if (!reportDir_.isEmpty()) {
        std::error_code ec;
        std::filesystem::current_path(FsPath(reportDir_), ec);
    }
    const QString name = MakeReportFileName(CurrentDir(), ui_->ckTimeStamp->isChecked(),
                                            QDateTime::currentDateTime());
    const QStringList lines = runLog_->Lines();
    QString saved;
    QString reason;
    const bool reportSaved = CreateReportFile(name, lines, &saved, &reason);
    if (reportSaved) summary_.reportFile = saved;
    if (!failure.isEmpty()) {
        // Where the report went: not where the command file would have put it.
        BatchFailure(batchCommandFile_,
                     failure + (reportLocation && reportSaved
                                    ? QStringLiteral(" (report saved as %1)").arg(saved)
                                    : QString()),
                     false);
        summary_.errors.append(failure);
    }
    if (!reportSaved) {
        BatchFailure(batchCommandFile_,
                     QStringLiteral("Unable to write the report file %1 (%2)").arg(name, reason) +
                         ProgramFolderHint(QFileInfo(name).absolutePath()),
                     true);
        status = kBatchFailed;
    } else {
        lastReportFile_ = saved;
        // A person at a terminal is told where the report went; a scheduler's mail
        // stays empty on a clean run.
        if (::isatty(STDOUT_FILENO))
            std::fprintf(stdout, "Report file: %s\n", Bytes(saved).c_str());
    }
    if (!WriteBatchHtml(reportSaved ? saved : QString())) status = kBatchFailed;
    if (!env_.summaryJson.isEmpty() && !WriteRunSummary(status)) status = kBatchFailed;
    batchExitStatus_ = status;
    // 9.
    PostBatchMessage(kBatchCloseCode);
}

bool TMainForm1::WriteRunSummary(int status) {
    summary_.finished = QDateTime::currentDateTime();
    summary_.errorCount = runErrorCount_;
    summary_.exitStatus = status;
    const QString file = QDir(env_.startDir).absoluteFilePath(env_.summaryJson);
    // Written whole beside its name and renamed over it, never through a link.
    const QByteArray json = RunSummaryJson(summary_);
    std::string reason;
    if (files::WriteWholeFile(Bytes(file),
                              std::string_view(json.constData(), static_cast<std::size_t>(json.size())),
                              {}, &reason))
        return true;
    BatchFailure(batchCommandFile_,
                 QStringLiteral("Unable to write the run summary %1 (%2)")
                     .arg(file, QString::fromLocal8Bit(reason.c_str())),
                 false);
    return false;
}

void TMainForm1::RunBatch() {
    // 1.
    batchMode_ = true;
    summary_ = RunSummary();
    summary_.started = QDateTime::currentDateTime();
    htmlRun_ = report::HtmlRun();
    htmlRun_.started = history::FormatMoment(Now());
    batchErrors_.clear();
    runLog_->Clear();
    // A person who started the run at a terminal sees its progress there.
    if (::isatty(STDERR_FILENO)) runLog_->SetStreamProgress(stderr);
    // 2.
    if (env_.arguments.isEmpty()) {
        const QString failure = QStringLiteral("Batch mode missing command file parameter");
        runLog_->LogLine(failure);
        FinishBatch(kBatchFailed, failure, true);
        return;
    }
    // 3.
    batchCommandFile_ =
        QDir::cleanPath(QDir(env_.startDir).absoluteFilePath(env_.arguments.first()));
    runLog_->LogLine(QStringLiteral("Batch command file: ") + batchCommandFile_);
    summary_.commandFile = batchCommandFile_;
    // 4.
    if (!IsFile(batchCommandFile_)) {
        const QString failure = QStringLiteral("Command File NOT FOUND");
        runLog_->LogLine(failure);
        FinishBatch(kBatchFailed, failure, true);
        return;
    }
    WarnOfSettingsHiddenByUtf8Mark(batchCommandFile_);
    const LoadOutcome outcome = LoadINI(batchCommandFile_);
    if (outcome == LoadOutcome::Missing) {
        const QString failure = QStringLiteral("Invalid Command File");
        runLog_->LogLine(failure);
        FinishBatch(kBatchFailed, failure, true);
        return;
    }
    if (outcome == LoadOutcome::Failed) {
        // The box the window would show: into the report and to standard error.
        runLog_->LogLine(QStringLiteral("####ERROR#### ") + batchErrors_);
        FinishBatch(kBatchFailed);
        return;
    }
    if (!IsDir(reportDir_)) {
        runLog_->LogLine(QStringLiteral("Report Dir: ") + reportDir_);
        runLog_->LogLine(QStringLiteral("Report Directory Does Not Exist"));
        FinishBatch(kBatchFailed, QStringLiteral("Report Directory Does Not Exist: ") + reportDir_,
                    true);
        return;
    }
    const QString nothingToScan = EmptyProjectListReason();
    if (!nothingToScan.isEmpty())
        BatchFailure(batchCommandFile_, QStringLiteral("Nothing to scan: ") + nothingToScan, true);
    if (ui_->fromdate->date() > ui_->thrudate->date())
        std::fprintf(stderr, "Warning: FROMDATE %s is after THRUDATE %s\n",
                     ui_->fromdate->date().toString(Qt::ISODate).toLatin1().constData(),
                     ui_->thrudate->date().toString(Qt::ISODate).toLatin1().constData());
    // 5. - 6.
    runLog_->Clear();
    btnScanClick();
    if (abortFlag_) BatchFailure(batchCommandFile_, QStringLiteral("ABORTED BY USER"), true);
    int status = runErrorCount_ > 0 || abortFlag_ ? kBatchErrorsListed : kBatchOk;
    if (!nothingToScan.isEmpty()) status = kBatchFailed;
    FinishBatch(status);
}

// ---------------------------------------------------------------------------
// The HTML report and the Changes page

void TMainForm1::AddHtmlProject(const QString& project, const std::string& projectKey,
                                const scan::ScanContext& ctx, double from, double thru) {
    report::HtmlProject page = HtmlProjectOf(Bytes(project), ctx, scanOptions_, from, thru);
    // Well images are merged after a well data file is published: without one tonight
    // the store holds an earlier run's changes.
    if ((whatChanged_ || (batchMode_ && env_.whatChanged)) && !ctx.WellDataFile.empty())
        AddWellChanges(&page, page.changeFile,
                       env_.lastChanges ? env_.lastChanges
                                        : LastChangesReader(&changes::ReadLastChanges));
    htmlRun_.projects.push_back(std::move(page));
    htmlProjectKeys_.push_back(projectKey);
}

void TMainForm1::FinishHtmlRun(double started) {
    htmlRun_.commandFile = batchMode_ ? Bytes(batchCommandFile_) : std::string();
    htmlRun_.started = history::FormatMoment(started);
    htmlRun_.finished = history::FormatMoment(Now());
    htmlRun_.from = history::FormatDay(FromDateValue());
    htmlRun_.thru = history::FormatDay(ThruDateValue());
    htmlRun_.errorCount = runErrorCount_;
    htmlRun_.aborted = abortFlag_;
    AddProjectHistory(&htmlRun_, history_.HistoryPath(), htmlProjectKeys_);
    changesPage_->SetRun(htmlRun_);
}

bool TMainForm1::SaveHtmlReport(const QString& path, QString* reason) {
    std::string why;
    if (WriteHtmlReport(Bytes(path), htmlRun_, &why)) return true;
    if (reason) *reason = QString::fromLocal8Bit(why);
    return false;
}

void TMainForm1::btnSaveHtmlClick() {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = QStringLiteral("Save HTML Report");
    request.filter = QStringLiteral("HTML Files (.html)|*.html|All Files|*.*");
    request.presetName = QStringLiteral("RovazAvivChanges.html");
    request.initialDir = reportDir_;
    const QStringList files = AskFiles(request);
    if (files.isEmpty()) return;
    QString reason;
    if (!SaveHtmlReport(files.first(), &reason))
        ShowError(QStringLiteral("Unable to write to %1 (%2)").arg(files.first(), reason));
}

bool TMainForm1::WriteBatchHtml(const QString& savedReport) {
    QStringList targets;
    if (ui_->ckHtmlReport->isChecked() && !savedReport.isEmpty())
        targets << FromBytes(report::HtmlNameBeside(Bytes(savedReport)));
    if (!env_.htmlReport.isEmpty())
        targets << QDir(env_.startDir).absoluteFilePath(env_.htmlReport);
    if (targets.isEmpty()) return true;
    // The run's own failures (the command file, the report folder) lead the page.
    htmlRun_.errors.clear();
    for (const QJsonValue& e : summary_.errors)
        htmlRun_.errors.push_back(Bytes(e.toString()));
    htmlRun_.commandFile = Bytes(batchCommandFile_);
    htmlRun_.reportFile = Bytes(savedReport);
    if (!env_.changesJson.isEmpty())
        htmlRun_.changesJson = Bytes(QDir(env_.startDir).absoluteFilePath(env_.changesJson));
    if (htmlRun_.finished.empty()) htmlRun_.finished = history::FormatMoment(Now());
    htmlRun_.errorCount = std::max(htmlRun_.errorCount, runErrorCount_);
    bool ok = true;
    for (const QString& target : targets) {
        QString reason;
        if (SaveHtmlReport(target, &reason)) continue;
        BatchFailure(batchCommandFile_,
                     QStringLiteral("Unable to write the HTML report %1 (%2)").arg(target, reason),
                     false);
        ok = false;
    }
    return ok;
}

QString TMainForm1::EmptyProjectListReason() const {
    if (!ui_->rbMultiProject->isChecked() || ui_->lbProjects->count() > 0) return {};
    if (!projectListFile_.isEmpty()) {
        // Opened by its bytes, as the list was loaded.
        const std::ifstream list(FsPath(projectListFile_), std::ios::binary);
        if (!list)
            return QStringLiteral("the project list file %1 (PROJLIST) cannot be opened")
                .arg(projectListFile_);
        return QStringLiteral("the project list file %1 (PROJLIST) names no project")
            .arg(projectListFile_);
    }
    const QString defaultList =
        QDir(env_.programDir).filePath(QString::fromLatin1(kDefaultListFileName));
    if (!IsFile(defaultList))
        return QStringLiteral(
                   "the command file names no project list (PROJLIST) and the default list %1 "
                   "does not exist")
            .arg(defaultList);
    return QStringLiteral("the default project list %1 names no project").arg(defaultList);
}

// ---------------------------------------------------------------------------
// Date table population

void TMainForm1::btnPopulateDatesClick() {
    if (running_) return;
    // 1. Only an explicit OK goes on.
    const std::string text =
        "This will scan all zdata and logs and update the \"datechgd\" table\r"
        "It might take several minutes to hours to complete.";
    if (kovra::GetOKCancel(this, "Populate Date Table?", text.c_str()) != 1) return;
    // 2.
    abortFlag_ = false;
    EnterRunningState();
    // 3. - 4.
    kovra::KOVRA_Init(this, "");
    runLog_->Clear();
    ui_->PageControl1->setCurrentWidget(ui_->TabSheet3);
    // 5.
    ctx_.StartDir = Bytes(CurrentDir());
    ctx_.CheckDatabase = ui_->ckCheckDatabase->isChecked();
    scan::PopulateDateTable(ctx_, Bytes(ui_->EditSingleProject->text()));
    // 6. - 8.
    kovra::KOVRA_Term();
    runLog_->LogLine(QStringLiteral("Done"));
    LeaveRunningState();
}

}  // namespace app
