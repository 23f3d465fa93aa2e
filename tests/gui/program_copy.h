// A copy of the program in a folder of a test's own (the program keeps its
// ROVAZAVIV.INI and run history beside itself), for tests that run it as a
// process. Needs ROVAZAVIV_EXE, the built program's path.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace guitest {

class ProgramCopy : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString programDir;
    QString exe;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        programDir = tmp.filePath("prog");
        ASSERT_TRUE(QDir().mkpath(programDir));
        exe = programDir + "/rovazaviv";
        ASSERT_TRUE(QFile::copy(QStringLiteral(ROVAZAVIV_EXE), exe));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
    }
    QString Path(const QString& name) const { return tmp.filePath(name); }
};

}  // namespace guitest
