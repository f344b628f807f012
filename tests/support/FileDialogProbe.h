#pragma once
// What a file dialog does to the databases this process has open. SQLite's
// locks on an open database are POSIX locks: closing any other descriptor of
// the file, one a dialog opened only to guess the file's type, drops them
// all, and /proc/locks then lists none of this process's on it. The probe
// answers the next file dialog as a pharmacist would: it enters a folder by
// a double click in the list, lets the dialog list and draw it in each of
// its views, and cancels.
#include "support/ModalHooks.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QPixmap>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>

namespace qorv::test {

namespace filedialogprobe {

inline int posixLocksReadOnce(const QString& id)
{
    const QString pid = QString::number(::getpid());
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    int held = 0;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // "1: POSIX  ADVISORY  READ 4711 00:2d:1234 1073741826 1073742335";
        // a waiter's line has "->" after its number.
        const QStringList f = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        if (f.size() >= 6 && f.value(1) == QLatin1String("POSIX") && f.value(4) == pid && f.value(5) == id)
            ++held;
    }
    return held;
}

} // namespace filedialogprobe

// How many POSIX locks this process holds on `path` now. SQLite may hold
// more ranges for a moment than it did before (a read it has under way), so a
// test asks that none was taken away, never for the same count.
// The kernel lists /proc/locks a page at a time, and on a busy machine other
// programs' locks come and go between pages: one reading may miss a line of
// ours or show one twice. The count two readings in a row agree on is the
// one held.
inline int ownPosixLocks(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    const QString id = QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                                         static_cast<unsigned long long>(st.st_ino));
    int count = filedialogprobe::posixLocksReadOnce(id);
    for (int reading = 0; reading < 100; ++reading) {
        const int again = filedialogprobe::posixLocksReadOnce(id);
        if (again == count)
            break;
        count = again;
    }
    return count;
}

// What the dialog showed of the folder, and whether it came at all.
struct FileDialogVisit {
    bool came = false;
    bool entered = false; // the double click took it into the folder
    QStringList listed; // the names its list showed there
};

namespace filedialogprobe {

// A bound, so that a listing that never ends fails the test instead of
// hanging it; nothing is measured.
inline void spinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(faultLimitMs());
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline QModelIndex viewIndex(QFileDialog* dialog, const QModelIndex& source)
{
    QAbstractProxyModel* proxy = dialog->proxyModel();
    return proxy ? proxy->mapFromSource(source) : source;
}

// Tells when the dialog's file model has listed a folder: once the model
// says so, or when it had listed it before it was asked (a folder the
// dialog listed already). The model lists on a thread of its own.
class Listing {
public:
    explicit Listing(QFileDialog* dialog)
        : m_files(dialog->findChild<QFileSystemModel*>())
        , m_done(std::make_shared<QStringList>())
    {
        if (m_files)
            QObject::connect(m_files, &QFileSystemModel::directoryLoaded, dialog,
                             [done = m_done](const QString& path) { *done << QDir::cleanPath(path); });
    }
    bool listed(const QString& path) const
    {
        if (!m_files)
            return false;
        const QModelIndex at = m_files->index(path);
        return m_done->contains(path) || (at.isValid() && !m_files->canFetchMore(at) && m_files->rowCount(at) > 0);
    }

private:
    QFileSystemModel* m_files;
    std::shared_ptr<QStringList> m_done;
};

} // namespace filedialogprobe

// Takes the file dialog into `folder` and waits until it has listed it:
// a name typed in or selected before then is matched against a list that is
// not there yet. Tells whether the listing came.
inline bool enterAndList(QFileDialog* dialog, const QString& folder)
{
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const filedialogprobe::Listing listing(dialog);
    dialog->setDirectory(target);
    filedialogprobe::spinUntil([&] { return listing.listed(target); });
    return listing.listed(target);
}

// Answers the file dialog shown now: starts it in the folder above
// `folder`, enters `folder` by double-clicking it, lets it list and draw the
// folder in the list and the detail view, and cancels it.
inline void visitFileDialog(QFileDialog* dialog, const QString& folder, const std::shared_ptr<FileDialogVisit>& visit)
{
    visit->came = true;
    auto* files = dialog->findChild<QFileSystemModel*>();
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!files || !list) {
        dialog->reject();
        return;
    }
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString above = QFileInfo(target).absolutePath();
    // Listed once the model says so, or when it had listed it before
    // this hook came (the folder the dialog opened in).
    const filedialogprobe::Listing listing(dialog);
    auto loaded = [&listing](const QString& path) { return listing.listed(path); };
    dialog->setDirectory(above);
    filedialogprobe::spinUntil([&] { return loaded(above); });

    // The double click on the folder's line, in the list view.
    dialog->setViewMode(QFileDialog::List);
    QApplication::processEvents();
    // Found again after each turn of the event loop: the list may have
    // been sorted or filtered meanwhile.
    list->scrollTo(filedialogprobe::viewIndex(dialog, files->index(target)));
    QApplication::processEvents();
    const QRect cell = list->visualRect(filedialogprobe::viewIndex(dialog, files->index(target)));
    if (cell.isValid()) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }
    visit->entered = QDir::cleanPath(dialog->directory().absolutePath()) == target;
    if (!visit->entered)
        dialog->setDirectory(target);
    filedialogprobe::spinUntil([&] { return loaded(target); });

    // Drawn in each view: the icon of each line, and in the detail view
    // its type too, are asked for as they are drawn.
    for (const QFileDialog::ViewMode mode : {QFileDialog::Detail, QFileDialog::List}) {
        dialog->setViewMode(mode);
        QApplication::processEvents();
        const QPixmap drawn = dialog->grab();
        QApplication::processEvents();
        // With QORV_SCREENSHOTS set to a folder, the first dialog of the
        // run as drawn there.
        const QString shot = QDir(qEnvironmentVariable("QORV_SCREENSHOTS")).filePath(QStringLiteral("file-dialog.png"));
        if (mode == QFileDialog::Detail && !qEnvironmentVariableIsEmpty("QORV_SCREENSHOTS") && !QFileInfo::exists(shot))
            drawn.save(shot);
    }
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < list->model()->rowCount(root); ++r)
        visit->listed << list->model()->index(r, 0, root).data().toString();
    dialog->reject();
}

// Answers the next modal window as visitFileDialog does when it is a file
// dialog; any other is closed.
inline void visitNextFileDialog(const QString& folder, std::shared_ptr<FileDialogVisit> visit)
{
    whenModal([folder, visit](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            visitFileDialog(dialog, folder, visit);
        else
            modal->close();
    });
}

} // namespace qorv::test
