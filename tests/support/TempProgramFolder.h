#pragma once
// A program folder of the test's own: QORV_HOME points at a fresh temporary
// folder for the fixture's life, so no test sees another test's files. The
// working folder is put back as it was (the updater's steps move it into
// the program folder, which goes with the fixture): a later test, or a
// program it starts, never runs in a folder that is gone.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qorv::test {

class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    // Writes a file in the folder (bytes as given).
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
    bool m_hadHome = false;
    QString m_previousCurrent;
};

// Fixture base for tests that need a program folder.
class ProgramFolderTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
};

} // namespace qorv::test
