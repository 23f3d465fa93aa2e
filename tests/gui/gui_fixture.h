// Shared pieces of the window tests: scripted dialogs and confirmation boxes, a
// fixed clock and locale, temporary program folders and small sample projects.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dates.h"
#include "kovradb.h"
#include "main_window.h"

// Readable values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "{";
    for (const QString& s : l)
        *os << "\n  \"" << s.toStdString() << '"';
    *os << " }";
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << '"';
}

namespace guitest {

// Answers file dialogs and records every request and message.
class ScriptedDialogs : public app::Dialogs {
  public:
    std::deque<QStringList> nextFiles;  // empty list = Cancel; no entry left = Cancel
    std::vector<app::FileDialogRequest> requests;
    QStringList messages;
    QStringList errors;

    QStringList AskFiles(QWidget*, const app::FileDialogRequest& request) override {
        requests.push_back(request);
        if (nextFiles.empty()) return {};
        QStringList answer = nextFiles.front();
        nextFiles.pop_front();
        return answer;
    }
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
};

// The library's confirmation boxes answered from a queue (no entry left: Cancel).
struct ConfirmCall {
    kovra::ConfirmKind kind;
    std::string question;
    std::string text;
};
class ScriptedConfirm {
  public:
    ScriptedConfirm() {
        kovra::SetConfirmHandler([this](kovra::WindowHandle, kovra::ConfirmKind kind,
                                        const std::string& q, const std::string& t) {
            calls.push_back({kind, q, t});
            if (answers.empty()) return -1;
            int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~ScriptedConfirm() { kovra::SetConfirmHandler(nullptr); }
    std::deque<int> answers;
    std::vector<ConfirmCall> calls;
};

// 2026-03-10 09:00 local; a fixed "now" for every window of the tests.
inline double FixedNow() {
    return scan::EncodeDate(2026, 3, 10) + scan::EncodeTime(9, 0, 0, 0);
}
inline double Day(int y, int m, int d) {
    return scan::EncodeDate(y, m, d);
}
inline QDate QDay(int y, int m, int d) {
    return QDate(y, m, d);
}

template <typename T>
T* Find(QWidget* window, const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no control named " << name;
    return w;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}
inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A program folder in a temporary directory and a window over it.
class WindowTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString programDir;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<ScriptedConfirm> confirm = std::make_unique<ScriptedConfirm>();
    std::unique_ptr<app::TMainForm1> window;
    QString savedCwd = QDir::currentPath();

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        programDir = tmp.filePath("prog");
        ASSERT_TRUE(QDir().mkpath(programDir));
    }
    void TearDown() override {
        window.reset();
        QDir::setCurrent(savedCwd);
    }
    app::AppEnvironment Env(QStringList arguments = {}) {
        app::AppEnvironment env;
        env.programDir = programDir;
        env.startDir = tmp.path();
        env.arguments = arguments;
        env.dialogs = dialogs;
        env.locale = std::make_shared<scan::EnglishLocale>();
        env.clock = [] { return FixedNow(); };
        return env;
    }
    app::TMainForm1& Open(QStringList arguments = {}) {
        window = std::make_unique<app::TMainForm1>(Env(arguments));
        window->RunLog().SetEventInterval(0);
        return *window;
    }
    template <typename T>
    T* W(const char* name) {
        return Find<T>(window.get(), name);
    }
    QString Path(const QString& name) const { return tmp.filePath(name); }
};

}  // namespace guitest
