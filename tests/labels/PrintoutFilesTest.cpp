// Printouts with patient data written as PDF files: readable by their owner
// only, and removed at start-up once older than the setting allows; the
// folders of delivery batches stay.
#include "labels/LabelOutput.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qorv::labels::test {
namespace {

// Gives the tests printout files of a chosen age. Ages are set through the modification time, so
// no test has to wait.
class PrintoutFiles : public qorv::test::ProgramFolderTest {
protected:
    // A printout file last written `hoursAgo` hours before `now`.
    QString printout(const QString& name, int hoursAgo)
    {
        QDir().mkpath(printoutFolder());
        const QString path = QDir(printoutFolder()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        f.close();
        // The time is set after the content is written and closed, as a later write would stamp
        // the file with the present again. ReadWrite opens it without emptying it, which WriteOnly
        // would do.
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(now.addSecs(-qint64(hoursAgo) * 3600), QFileDevice::FileModificationTime);
        f.close();
        return path;
    }
    // Taken once per test, so that all ages are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
};

TEST_F(PrintoutFiles, WrittenForTheOwnerOnly)
{
    Document doc;
    doc.title = QStringLiteral("LISTADO DE PACIENTES");
    doc.pages.emplace_back();
    const QString file = savePdf(doc);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(printoutFolder()).absoluteFilePath());
    EXPECT_GT(QFileInfo(file).size(), 0);
    // Owner bits are left out of the mask, so the checks ask only that group and others have no
    // right at all, on the file and on its folder.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(file) & others, QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(printoutFolder()) & others, QFileDevice::Permissions());
}

TEST_F(PrintoutFiles, OldOnesGoAtStartUpDeliveryBatchesStay)
{
    const QString old = printout(QStringLiteral("LISTADO_old.pdf"), 30);
    const QString fresh = printout(QStringLiteral("LISTADO_fresh.pdf"), 2);
    const QString other = printout(QStringLiteral("notas.txt"), 30);
    // The sheet inside this folder is 30 days old, far beyond the limit, so it survives only
    // because removal leaves subfolders alone.
    const QString batch = QDir(printoutFolder()).filePath(QStringLiteral("2026_01_02_10_00_00_"));
    QDir().mkpath(batch);
    QFile sheet(QDir(batch).filePath(QStringLiteral("ENTREGA.pdf")));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.close();
    ASSERT_TRUE(sheet.open(QIODevice::ReadWrite));
    sheet.setFileTime(now.addDays(-30), QFileDevice::FileModificationTime);
    sheet.close();

    // 0 keeps them all.
    EXPECT_EQ(removeOldPrintouts(now, 0), 0);
    EXPECT_TRUE(QFile::exists(old));

    // The setting's default: a day.
    EXPECT_EQ(inikeys::PrintoutKeepHours.readInt(), 24);
    // The result is the number of files removed. Of the two files aged 30 hours only the PDF goes;
    // notas.txt stays despite its age.
    EXPECT_EQ(removeOldPrintouts(), 1);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(sheet.fileName()));

    // With the limit at one hour the PDF of two hours is now too old, which shows that the setting
    // is read on each call.
    ASSERT_TRUE(inikeys::PrintoutKeepHours.write(1));
    EXPECT_EQ(removeOldPrintouts(), 1);
    EXPECT_FALSE(QFile::exists(fresh));
}

} // namespace
} // namespace qorv::labels::test
