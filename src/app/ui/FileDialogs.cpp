#include "app/ui/FileDialogs.h"

#include "app/ui/MessageDialogs.h"
#include "base/HeldFiles.h"
#include "base/Language.h"

#include <QApplication>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

namespace qorv {

namespace {

// Qt's own provider asks the MIME database, which reads any file whose name
// does not settle its type (data.dat, data.dat-wal): icons and types here
// come from what the listing knows already.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QFileIconProvider::icon(Drive);
        return QFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info); // "Folder", without reading anything
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

QFileIconProvider* nameOnlyIcons()
{
    // Kept to the end of the program: a dialog's model may outlive the
    // dialog by a moment on its listing thread.
    static auto* provider = new NameOnlyIconProvider;
    return provider;
}

// The columns of a file's size, type and date in the file system's model.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// Leaves out the files this process holds open, so that nobody picks one
// to be read or written by other means than the connection holding it.
class HeldFilesHidden : public QSortFilterProxyModel {
public:
    explicit HeldFilesHidden(QObject* parent)
        : QSortFilterProxyModel(parent)
        , m_held(HeldFiles::now())
    {
    }

    void refresh()
    {
        m_held = HeldFiles::now();
        invalidateFilter();
    }

    // A file's size as it is now: the listing reads it once, when the file
    // appears, and a file being copied in is empty then; growing, it tells
    // the folder's watch nothing.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.column() == kSizeColumn && role == Qt::DisplayRole) {
            const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
            if (files) {
                const QModelIndex source = mapToSource(index);
                if (!files->isDir(source)) {
                    const QFileInfo now(files->filePath(source));
                    if (now.exists())
                        return QLocale::system().formattedDataSize(now.size());
                }
            }
        }
        return QSortFilterProxyModel::data(index, role);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        return files->isDir(index) || !m_held.covers(files->filePath(index));
    }

private:
    HeldFiles m_held;
};

// What every file dialog gets before it is first shown: nothing of the
// folder has been drawn yet, so nothing has been read.
void guard(QFileDialog* dialog)
{
    if (dialog->iconProvider() == nameOnlyIcons())
        return;
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(nameOnlyIcons());
    auto* hidden = new HeldFilesHidden(dialog);
    dialog->setProxyModel(hidden);
    QObject::connect(dialog, &QFileDialog::directoryEntered, hidden, &HeldFilesHidden::refresh);
    // The detail view's size, type and date columns as wide as they read
    // ("QORV File" whole).
    if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int column : {kSizeColumn, kTypeColumn, kDateColumn})
            tree->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // The sizes drawn again while the dialog is open, so a file whose copy
    // ends meanwhile shows what it holds.
    auto* redraw = new QTimer(dialog);
    redraw->setInterval(1000);
    QObject::connect(redraw, &QTimer::timeout, dialog, [dialog] {
        if (!dialog->isVisible())
            return;
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
            if (view->objectName() == QLatin1String("treeView") || view->objectName() == QLatin1String("listView"))
                view->viewport()->update();
        // A size that grew without the folder's watch telling the model
        // fits its column all the same.
        // So do a type and a date the folder's listing added meanwhile.
        if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView")); tree && tree->isVisible()) {
            const QAbstractItemView* view = tree; // the tree keeps its own hint protected
            for (int column : {kSizeColumn, kTypeColumn, kDateColumn}) {
                const int wanted = std::max(view->sizeHintForColumn(column), tree->header()->sectionSizeHint(column));
                if (tree->columnWidth(column) < wanted)
                    tree->header()->resizeSection(column, wanted);
            }
        }
    });
    redraw->start();
}

class FileDialogGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto* dialog = qobject_cast<QFileDialog*>(watched))
                guard(dialog);
        }
        return false;
    }
};

QString firstChosen(const QFileDialog& dialog)
{
    const QList<QUrl> urls = dialog.selectedUrls();
    return urls.isEmpty() ? QString() : urls.constFirst().toLocalFile();
}

} // namespace

namespace {

// Qt's dialog lists the folder it is made with at once, on its own thread,
// with Qt's icons, which read any file whose name does not settle its type:
// opened on the program folder, that would close the database's files under
// SQLite's locks before the name-only icons were in place. So it is made in
// a folder with nothing in it, and taken where it was asked once guarded.
QString emptyStartFolder()
{
    static const QTemporaryDir empty(QDir::temp().filePath(QStringLiteral("qorv-dialog-XXXXXX")));
    return empty.isValid() ? empty.path() : QDir::rootPath();
}

} // namespace

ProgramFileDialog::ProgramFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                                     const QString& filter)
    : QFileDialog(parent, caption, emptyStartFolder(), filter)
{
    guard(this);
    // Where Qt's dialog would have opened: the folder named, or the folder of
    // the file named (that file selected), or the working folder.
    const QString asked = directory.isEmpty() ? QDir::currentPath() : directory;
    const QFileInfo where(asked);
    if (where.isDir())
        setDirectory(asked);
    else if (where.dir().exists())
        selectFile(where.absoluteFilePath());
    else
        setDirectory(QDir::currentPath());
}

void ProgramFileDialog::accept()
{
    // A name typed in reaches a file the list leaves out.
    const HeldFiles held = HeldFiles::now();
    for (const QString& file : selectedFiles()) {
        if (!QFileInfo(file).isDir() && held.covers(file)) {
            MensajeError(Lng(QStringLiteral("ERR_FICHERO_EN_USO_PROGRAMA"),
                             QStringLiteral("EL PROGRAMA TIENE ABIERTO ESTE FICHERO"))
                         + QStringLiteral(": ") + QFileInfo(file).fileName());
            return;
        }
    }
    QFileDialog::accept();
}

void guardEveryFileDialog()
{
    static QPointer<FileDialogGuard> installed;
    if (installed || !qApp)
        return;
    // The desktop's dialog reads what it lists, in this process.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    installed = new FileDialogGuard(qApp);
    qApp->installEventFilter(installed);
}

QString askOpenFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                        QString* selectedFilter)
{
    ProgramFileDialog dialog(parent, caption, directory, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return firstChosen(dialog);
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    ProgramFileDialog dialog(parent, caption, directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return firstChosen(dialog);
}

QString askExistingDirectory(QWidget* parent, const QString& caption, const QString& directory)
{
    ProgramFileDialog dialog(parent, caption, directory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return firstChosen(dialog);
}

} // namespace qorv
