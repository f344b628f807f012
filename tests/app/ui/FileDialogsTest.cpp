// The program's file dialogs over a folder that holds an open database: they
// list it and draw it without taking the process's locks on the database
// away, leave the database and its logs out, and refuse such a file typed
// in by name. And no dialog of the program is made any other way.
#include "TestDataDir.h"
#include "UiTestHelpers.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/SaveFileDialog.h"
#include "base/db/Database.h"
#include "support/FileDialogProbe.h"
#include "support/PeerProcess.h"
#include "support/TempProgramFolder.h"

#include <QDirIterator>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace qorv::test {
namespace {

const QString Connection = QStringLiteral("file_dialogs_main");
const QString PeerTest = QStringLiteral("FileDialogsPeer.Run");

// The other program: a plain SQLite reader that opens the file, reads and
// ends, as the console edition or any tool would.
TEST(FileDialogsPeer, Run)
{
    if (peerRole() != QLatin1String("reader"))
        GTEST_SKIP() << "run by the two-program tests only";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(peerArguments().value(0));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT Param FROM CONF")) && q.next());
        std::printf("param [%s]\n", qPrintable(q.value(0).toString()));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
}

class FileDialogsTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        database = folder.file(QStringLiteral("data.dat"));
        QString error;
        ASSERT_TRUE(createDatabase(database, DatabaseKind::Main, &error)) << error.toStdString();
        ASSERT_TRUE(createDatabase(folder.file(QStringLiteral("dataH.dat")), DatabaseKind::History, &error));
        ASSERT_TRUE(openDatabaseFile(Connection, database, false, DatabaseKind::Main).ok());
        {
            QSqlQuery q(QSqlDatabase::database(Connection, false));
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM CONF")) && q.next());
        }
        folder.write(QStringLiteral("carga.Qorv"), "L1;2;3\r\n");
        folder.write(QStringLiteral("notas"), "a note\n");
        ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("sub"))));
        locksBefore = ownPosixLocks(database);
        ASSERT_GT(locksBefore, 0) << "the open database is locked by SQLite";
        ASSERT_GT(ownPosixLocks(database + QStringLiteral("-shm")), 0);
    }
    void TearDown() override
    {
        {
            QSqlDatabase db = QSqlDatabase::database(Connection, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(Connection);
    }

    QString database;
    int locksBefore = 0;
    QWidget window;
};

// Every kind of file dialog the program shows: opened as a screen opens it,
// taken into the program folder by a double click, listed in both views,
// cancelled.
TEST_F(FileDialogsTest, EachKindOfDialogListsTheProgramFolderAndTheDatabaseKeepsItsLocks)
{
    const struct {
        const char* kind;
        std::function<QString(QWidget*)> ask;
        QStringList listed; // names the dialog shows there, when it shows files
    } cases[] = {
        {"open",
         [](QWidget* w) { return askOpenFileName(w, QString(), QDir::currentPath(), QStringLiteral("*.*")); },
         {QStringLiteral("carga.Qorv"), QStringLiteral("dataH.dat"), QStringLiteral("sub")}},
        {"open, all files",
         [](QWidget* w) { return askOpenFileName(w, QStringLiteral("CIE-10"), QString(), QStringLiteral("*")); },
         {QStringLiteral("carga.Qorv"), QStringLiteral("dataH.dat"), QStringLiteral("notas"), QStringLiteral("sub")}},
        {"open, databases",
         [](QWidget* w) {
             QString chosenFilter = QStringLiteral("db files (*.dat)");
             return askOpenFileName(w, QString(), QString(), QStringLiteral("Todo (*);;db files (*.dat)"),
                                    &chosenFilter);
         },
         {QStringLiteral("dataH.dat"), QStringLiteral("sub")}},
        {"save",
         [](QWidget* w) { return askSaveFileName(w, QString(), QString(), QStringLiteral("Load file (*.Qorv)")); },
         {QStringLiteral("carga.Qorv"), QStringLiteral("sub")}},
        {"folder",
         [](QWidget* w) { return askExistingDirectory(w, QString(), QDir::currentPath()); },
         {QStringLiteral("sub")}},
        {"export",
         [](QWidget* w) {
             return PedirFicheroGuardar(w, QStringLiteral("EXPORTAR"), QString(), QStringLiteral("Excel (*.xlsx)"),
                                        QStringLiteral("xlsx"));
         },
         {QStringLiteral("sub")}},
        {"dialog of its own",
         [](QWidget* w) {
             ProgramFileDialog save(w, QStringLiteral("Save"), QDir::currentPath(),
                                    QStringLiteral("Text file (*.txt)"));
             save.setAcceptMode(QFileDialog::AcceptSave);
             save.setDefaultSuffix(QStringLiteral("txt"));
             return save.exec() == QDialog::Accepted ? save.selectedFiles().value(0) : QString();
         },
         {QStringLiteral("sub")}},
        // Made by Qt itself, as the print dialog's "print to file" browser
        // is: the program's application object guards it all the same.
        {"Qt's own",
         [](QWidget* w) {
             return QFileDialog::getSaveFileName(w, QStringLiteral("Print To File ..."), QString(), QString(), nullptr,
                                                 QFileDialog::DontConfirmOverwrite);
         },
         {QStringLiteral("carga.Qorv"), QStringLiteral("dataH.dat"), QStringLiteral("notas"), QStringLiteral("sub")}},
    };
    guardEveryFileDialog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto visit = std::make_shared<FileDialogVisit>();
        visitNextFileDialog(folder.path(), visit);
        EXPECT_EQ(c.ask(&window), QString()) << "cancelled";
        ASSERT_TRUE(visit->came);
        EXPECT_TRUE(visit->entered);
        EXPECT_GT(ownPosixLocks(database), 0) << "the dialog closed the database under SQLite: its locks went";
        EXPECT_GT(ownPosixLocks(database + QStringLiteral("-shm")), 0);
        QStringList listed = visit->listed;
        listed.sort();
        EXPECT_EQ(listed, c.listed);
    }
    // Another program's read, then this program's write, then another
    // read: with this program's locks gone, the first read would have
    // removed the write-ahead log under it, and the write would be seen by
    // nobody else.
    QString said;
    ASSERT_TRUE(runPeer(PeerTest, QStringLiteral("reader"), {database}, &said)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("param ["))) << said.toStdString();
    {
        QSqlQuery q(QSqlDatabase::database(Connection, false));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE CONF SET Param = 'after the dialogs'")));
    }
    ASSERT_TRUE(runPeer(PeerTest, QStringLiteral("reader"), {database}, &said)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("param [after the dialogs]"))) << said.toStdString();
}

// The open database typed in by name is refused, naming it, and the dialog
// stays for another choice; a database the program does not hold is taken.
TEST_F(FileDialogsTest, AFileTheProgramHoldsOpenCannotBeChosenByName)
{
    for (const char* held : {"data.dat", "data.dat-wal", "data.dat-shm"}) {
        SCOPED_TRACE(held);
        QStringList said;
        bool stayed = false;
        whenModalOf<QFileDialog>([&](QFileDialog* dialog) {
            // The name is typed into the name box, as a pharmacist types it:
            // the dialog's selectFile() leaves a box that has the focus
            // alone, and the focus comes whenever the window is activated.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name || !enterAndList(dialog, folder.path())) {
                ADD_FAILURE() << "no name box, or the dialog never listed the program folder";
                dialog->reject();
                return;
            }
            name->setText(QString::fromLatin1(held));
            // The refusal: a window that opens over the dialog, however
            // late, never the dialog itself.
            whenModalOf<TDlgError>([&](TDlgError* message) {
                for (const QLabel* l : message->findChildren<QLabel*>())
                    said << l->text();
                message->close();
            });
            QMetaObject::invokeMethod(dialog, "accept");
            stayed = dialog->isVisible();
            name->setText(QStringLiteral("dataH.dat"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const QString chosen = askOpenFileName(&window, QString(), QString(), QStringLiteral("*"));
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(said.join(u' ').contains(QLatin1String(held))) << said.join(u'|').toStdString();
        EXPECT_EQ(QFileInfo(chosen).fileName(), QStringLiteral("dataH.dat"));
        EXPECT_GT(ownPosixLocks(database), 0) << "the dialog closed the database under SQLite: its locks went";
    }
}

// A file copied into the folder as the dialog lists it (empty when it
// appears, whole a moment later) shows the size it ends with, and the
// detail view's size column shows every size whole.
TEST_F(FileDialogsTest, AFileCopiedInWhileListedShowsItsSizeWhole)
{
    const QString copied = folder.file(QStringLiteral("copiada.Qorv"));
    QString shown, cut;
    bool listed = false;
    whenModalOf<QFileDialog>([&](QFileDialog* dialog) {
        QFile started(copied); // the copy starts: empty
        if (!started.open(QIODevice::WriteOnly)) {
            dialog->reject();
            return;
        }
        started.close();
        listed = enterAndList(dialog, folder.path());
        dialog->setViewMode(QFileDialog::Detail);
        auto* files = dialog->findChild<QFileSystemModel*>();
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!listed || !files || !tree) {
            dialog->reject();
            return;
        }
        const auto sizeShown = [&] {
            const QModelIndex name = filedialogprobe::viewIndex(dialog, files->index(copied));
            return name.sibling(name.row(), 1).data().toString();
        };
        waitFor([&] { return !sizeShown().isEmpty(); });
        {
            QFile f(copied); // the copy ends
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(339, 'x'));
        }
        const auto cutSizes = [&] {
            QString sizes;
            const QModelIndex root = tree->rootIndex();
            const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
            for (int r = 0; r < tree->model()->rowCount(root); ++r) {
                const QString size = tree->model()->index(r, 1, root).data().toString();
                if (tree->fontMetrics().horizontalAdvance(size) + 2 * margin > tree->columnWidth(1))
                    sizes += size + u' ';
            }
            return sizes;
        };
        // The size read whole, in a column that has come to fit it.
        waitFor([&] { return sizeShown().startsWith(QStringLiteral("339")) && cutSizes().isEmpty(); });
        shown = sizeShown();
        cut = cutSizes();
        dialog->reject();
    });
    askOpenFileName(&window, QString(), QString(), QStringLiteral("*"));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("339 "))) << shown.toStdString();
    EXPECT_TRUE(cut.isEmpty()) << cut.toStdString();
    EXPECT_GT(ownPosixLocks(database), 0) << "the dialog closed the database under SQLite: its locks went";
}

// A dialog made with Qt's own functions or class would read what it lists:
// every file dialog of the program is one of these.
TEST(FileDialogsSource, EveryFileDialogOfTheProgramIsMadeByTheOneHelper)
{
    const QString sources = QDir::cleanPath(QStringLiteral(QORV_TEST_DATA_DIR "/../../src"));
    ASSERT_TRUE(QFileInfo(sources + QStringLiteral("/app/ui/FileDialogs.cpp")).isFile()) << sources.toStdString();
    // Qt's dialog made directly, its static functions, and the classes
    // that list folders or guess a file's type by its content.
    const QRegularExpression made(
        QStringLiteral(R"(QFileDialog::get\w+\(|QFileDialog\s*[({]|QFileDialog\s+\w+\s*[({;]|new\s+QFileDialog\b|)"
                       R"(\b(QFileSystemModel|QFileIconProvider|QAbstractFileIconProvider|QMimeDatabase)\b)"));
    QStringList offenders;
    int read = 0;
    QDirIterator it(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (QFileInfo(file).completeBaseName() == QLatin1String("FileDialogs"))
            continue;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        ++read;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (int i = 0; i < lines.size(); ++i) {
            const QString code = lines[i].section(QStringLiteral("//"), 0, 0);
            if (made.match(code).hasMatch())
                offenders << QStringLiteral("%1:%2: %3")
                                 .arg(QDir(sources).relativeFilePath(file))
                                 .arg(i + 1)
                                 .arg(lines[i].trimmed());
        }
    }
    EXPECT_GT(read, 100);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u'\n').toStdString();
}

} // namespace
} // namespace qorv::test
