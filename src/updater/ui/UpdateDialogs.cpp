/*
 * Builds the two update windows on a shared base and runs their download and installation in the
 * user-interface thread. The base constructor makes the common widgets, a derived constructor adds
 * its own list and ends with finishLayout, and the first show calls LoadList. The accept button of
 * each window passes its own download function to install, which then applies the packages and
 * reports the result. Since the work blocks the thread, events are pumped by hand between steps.
 */
#include "updater/ui/UpdateDialogs.h"

#include "app/ui/VersionsDialog.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "settings/UpdateCheck.h"
#include "updater/PackageApply.h"
#include "updater/UpdateDownload.h"
#include "updater/UpdateOffer.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterState.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {
// Handles the waiting events for up to 50 ms, so that a label or bar changed in the middle of the
// work is painted. Clicks are delivered too, which is why install disables lblAceptar before its
// first call.
void processMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Waits in a nested event loop that the timer ends, so the window keeps painting and the animation
// keeps moving; a plain sleep would freeze both.
void waitResponsive(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString inProgressText()
{
    return Lng(QStringLiteral("MSG_PROCESO_DE_ACTUALIZACION_EN_CURSO"),
               QStringLiteral("PROCESO DE ACTUALIZACION EN CURSO"));
}

// INFO: the change log of the current language, cut at the installed build.
void ShowChangeLog()
{
    // In another host mode INFO does nothing, not even the download.
    if (updaterRunState().hostMode != 1)
        return;
    const int language = Idioma();
    upd::DownloadChangeLog(language);
    const QString build = IniFile(programFile(QStringLiteral("Qorv.ini")))
                              .readString(QStringLiteral("VERSION"), QStringLiteral("Qorv_SV"));
    // What decides is whether the file is in the update folder, not the outcome of the download:
    // without it no window opens.
    const QString file = upd::updateFolderFile(upd::changeLogFileName(language));
    if (QFileInfo::exists(file))
        MostrarVersiones(
            build, Lng(QStringLiteral("STR_ACTUALIZACIONES_REALIZADAS"), QStringLiteral("ACTUALIZACIONES REALIZADAS")),
            file);
}

// Column numbers of DBGrid1. Their order has to match the header labels set in TUMainUpdate, and a
// new column also needs its column count raised.
enum GridColumn { ColTexto, ColLitDispo, ColInstall, ColModulo };
} // namespace

// Only creates the common widgets; their places are given by finishLayout. Cancel is connected
// here, but lblAceptar is left to the derived constructors because each has its own download to
// start.
UpdateDialogBase::UpdateDialogBase(const char* name, const QString& acceptCaption, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QLatin1String(name));
    setWindowTitle(QStringLiteral("ACTUALIZACION DE SOFTWARE"));
    Image1 = namedWidget<QLabel>(this, "Image1");
    Image1->setPixmap(productPicture(64));
    Text = namedWidget<QLabel>(this, "Text",
                               QStringLiteral("HAY ACTUALIZACIONES DE SOFTWARE ¿DESEA DESCARGARLAS E INSTALARLAS?"));
    Text->setAlignment(Qt::AlignCenter);
    Text->setWordWrap(true);
    QFont bold = Text->font();
    bold.setBold(true);
    Text->setFont(bold);
    Label4 = namedWidget<QLabel>(this, "Label4", QStringLiteral("ACTUALIZACIONES DISPONIBLES"));
    Servidor = namedWidget<QLabel>(this, "Servidor", QStringLiteral("Server : "));
    Lproceso = namedWidget<QLabel>(this, "Lproceso", QStringLiteral("...."));
    markDataField(Servidor);
    markDataField(Lproceso);
    for (QLabel* grey : {Servidor, Lproceso}) {
        grey->setStyleSheet(QStringLiteral("color: grey"));
        setWidgetTag(grey, 1);
    }
    Animate1 = namedWidget<QProgressBar>(this, "Animate1");
    Animate1->setRange(0, 0); // moving while it works
    Animate1->setTextVisible(false);
    Animate1->hide();
    PBProceso = namedWidget<QProgressBar>(this, "PBProceso");
    PBProceso->hide();
    lblAceptar = namedWidget<QPushButton>(this, "lblAceptar", acceptCaption);
    lblAceptar->setDefault(true);
    Label1 = namedWidget<QPushButton>(this, "Label1", QStringLiteral("CANCELAR"));
    connect(Label1, &QPushButton::clicked, this, &QDialog::reject);
}

// To be called once, at the end of a derived constructor, when the list widget exists. A null
// `extra` just leaves the left side of the button row empty; the stretch keeps accept and cancel
// at the right.
void UpdateDialogBase::finishLayout(QWidget* list, QPushButton* extra)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addWidget(Text, 1);
    layout->addLayout(top);
    layout->addWidget(Label4);
    layout->addWidget(list, 1);
    layout->addWidget(Servidor);
    layout->addWidget(Lproceso);
    layout->addWidget(Animate1);
    layout->addWidget(PBProceso);
    auto* buttons = new QHBoxLayout;
    if (extra)
        buttons->addWidget(extra);
    buttons->addStretch(1);
    buttons->addWidget(lblAceptar);
    buttons->addWidget(Label1);
    layout->addLayout(buttons);
    setFixedSize(560, 420);
    formCreated();
}

// The list is loaded here and not in the constructor, because LoadList is virtual and the derived
// part does not exist yet while the base is being built. Spontaneous events come from the window
// system, for example when a minimised window is restored, and must not load again. m_loaded is
// set before the work, so a show event arriving during it finds the flag already up.
void UpdateDialogBase::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    if (m_loaded || event->spontaneous())
        return;
    m_loaded = true;
    setWindowTitle(upd::updateDialogCaption());
    LoadList();
    // Set after LoadList, so it shows the server address as it stands once the list has been
    // filled. Outside development mode the placeholder text is cleared.
    Servidor->setText(updaterDevelopmentMode() ? QStringLiteral("Server : ") + loggableUrl(updaterRunState().baseUrl)
                                               : QString());
    Q_EMIT listLoaded();
}

// Runs the whole job in order: busy state, download, optional apply, result, close. `notInstalled`
// goes first through the download and then through the apply step, so one list gathers the
// failures of both. Without `apply` the dialog closes with no result message.
void UpdateDialogBase::install(const std::function<void(QStringList*)>& download, bool apply)
{
    Animate1->show();
    lblAceptar->setEnabled(false);
    // Qt keeps override cursors on a stack, so this one needs exactly one restore. Both branches
    // below do it, the applying one before its message so that the box appears with the normal
    // pointer.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(inProgressText());
    processMessages();
    waitResponsive(500);
    Text->setText(Lng(QStringLiteral("MSG_DESCARGA_ULTIMAS_ACTUALIZACIONES"),
                      QStringLiteral("DESCARGA ULTIMAS ACTUALIZACIONES")));
    processMessages();
    // Every package due that is not installed in the end, with why.
    QStringList notInstalled;
    download(&notInstalled);
    Text->setText(inProgressText());
    processMessages();
    if (apply) {
        // The callbacks capture this dialog and are called while it waits in ApplyUpdatePackages;
        // each one that changes a text pumps events, or the change would not be seen before the
        // end.
        upd::ApplyProgress progress;
        progress.label = [this](const QString& text) {
            Lproceso->setText(text);
            processMessages();
        };
        progress.barVisible = [this](bool on) { PBProceso->setVisible(on); };
        progress.bar = [this](int position, int total) {
            // A maximum of 0 would turn the bar into Qt's busy indicator, so an empty total counts
            // as 1. Events are pumped at positions 0, 50, 100 and so on, to keep the repainting
            // from slowing down a long run of steps.
            PBProceso->setMaximum(qMax(total, 1));
            PBProceso->setValue(position);
            if (position % 50 == 0)
                processMessages();
        };
        const bool applied = upd::ApplyUpdatePackages(upd::hostIniPath(), m_dmu, progress, m_installer, &notInstalled);
        QApplication::restoreOverrideCursor();
        // A package refused at the download is as much a failure as one
        // whose installation failed: success only when nothing is missing.
        if (applied && notInstalled.isEmpty()) {
            Animate1->hide();
            updaterPrompter().message(Lng(QStringLiteral("WRN_ACTUALIZACION_CORRECTA"),
                                          QStringLiteral("Actualización realizada con exito.")));
        } else {
            QString text = Lng(QStringLiteral("WRN_ACTUALIZACION_INCORRECTA"),
                               QStringLiteral("ACTUALIZACION INCORRECTA"));
            if (!notInstalled.isEmpty())
                text += QStringLiteral("\n\n")
                    + Lng(QStringLiteral("MSG_PAQUETES_NO_INSTALADOS"), QStringLiteral("NO SE HA INSTALADO:"))
                    + QStringLiteral("\n") + notInstalled.join(QStringLiteral("\n"));
            updaterPrompter().message(text);
        }
    } else {
        QApplication::restoreOverrideCursor();
    }
    // The dialog is accepted after a failed installation as well: the result tells that the job
    // was run, not that it succeeded.
    Animate1->hide();
    accept();
}

// CDSUpdate holds the truth and the grid is only its picture: a tick or a double click changes the
// table, and showRows then draws the grid again from it.
TUMainUpdate::TUMainUpdate(QWidget* parent)
    : UpdateDialogBase("UMainUpdate", QStringLiteral("INSTALAR"), parent)
{
    upd::createUpdateGridTable(CDSUpdate);
    DBGrid1 = namedWidget<QTableWidget>(this, "DBGrid1");
    DBGrid1->setColumnCount(4);
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Actualización"), QStringLiteral("Disponible"),
                                        QStringLiteral("Instalar?"), QStringLiteral("Modulo")});
    DBGrid1->setColumnHidden(ColModulo, true);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setSectionResizeMode(ColTexto, QHeaderView::Stretch);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { toggleRow(row); });
    // itemChanged is also emitted when the program itself fills a cell. m_syncing filters those
    // out, since otherwise showRows would call itself through this handler.
    connect(DBGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_syncing || item->column() != ColInstall)
            return;
        const int row = item->row();
        const bool wanted = item->checkState() == Qt::Checked;
        // For a row that is not Disponible the table keeps its value, and the redraw puts the
        // former tick back.
        if (CDSUpdate.value(row, QStringLiteral("Disponible")).toBool())
            CDSUpdate.setValue(row, QStringLiteral("Install"), wanted);
        showRows();
    });
    Label7 = namedWidget<QPushButton>(this, "Label7", QStringLiteral("INFO"));
    connect(Label7, &QPushButton::clicked, this, [] { ShowChangeLog(); });
    connect(lblAceptar, &QPushButton::clicked, this, [this] {
        // One ticked row is enough to make the apply step run after the download.
        bool ticked = false;
        for (int row = 0; row < CDSUpdate.rowCount(); ++row)
            ticked |= CDSUpdate.value(row, QStringLiteral("Install")).toBool();
        install([this](QStringList* refused) { upd::DownloadSelectedModules(upd::hostIniPath(), CDSUpdate, refused); },
                ticked);
    });
    finishLayout(DBGrid1, Label7);
}

// The table is emptied first, so that filling it again does not pile new rows on the old ones. The
// first row is selected only when there is one.
void TUMainUpdate::LoadList()
{
    CDSUpdate.emptyDataSet();
    upd::FillUpdateGrid(upd::hostIniPath(), CDSUpdate);
    showRows();
    if (DBGrid1->rowCount() > 0)
        DBGrid1->selectRow(0);
}

// The range is checked because the method is public and the row may come from anywhere; a bad row
// or one that is not available is left as it is, without a message.
void TUMainUpdate::toggleRow(int row)
{
    if (row < 0 || row >= CDSUpdate.rowCount() || !CDSUpdate.value(row, QStringLiteral("Disponible")).toBool())
        return;
    CDSUpdate.setValue(row, QStringLiteral("Install"), !CDSUpdate.value(row, QStringLiteral("Install")).toBool());
    showRows();
}

void TUMainUpdate::showRows()
{
    // Raised for the whole redraw, because each setItem, alignment or check state below can emit
    // itemChanged; lowered only when the last cell is in place.
    m_syncing = true;
    DBGrid1->setRowCount(CDSUpdate.rowCount());
    for (int row = 0; row < CDSUpdate.rowCount(); ++row) {
        auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            // Replaces the default flags, which would make each cell editable and checkable; only
            // the install column gets its check box back below. The table owns the item once it is
            // set and deletes the one it replaces.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            DBGrid1->setItem(row, column, item);
            return item;
        };
        cell(ColTexto, CDSUpdate.value(row, QStringLiteral("Texto")).toString());
        cell(ColLitDispo, CDSUpdate.value(row, QStringLiteral("LitDispo")).toString())
            ->setTextAlignment(Qt::AlignCenter);
        QTableWidgetItem* install = cell(ColInstall, QString());
        install->setFlags(install->flags() | Qt::ItemIsUserCheckable);
        install->setCheckState(CDSUpdate.value(row, QStringLiteral("Install")).toBool() ? Qt::Checked : Qt::Unchecked);
        cell(ColModulo, CDSUpdate.value(row, QStringLiteral("Modulo")).toString());
    }
    m_syncing = false;
}

// There is nothing to untick here, so the download takes all modules and the apply step is asked
// for unconditionally. With wrapping on, entries that do not fit the height continue in a further
// column.
TUMain::TUMain(QWidget* parent)
    : UpdateDialogBase("UMain", QStringLiteral("ACEPTAR"), parent)
{
    ListBox1 = namedWidget<QListWidget>(this, "ListBox1");
    ListBox1->setSelectionMode(QAbstractItemView::NoSelection);
    ListBox1->setFlow(QListView::TopToBottom);
    ListBox1->setWrapping(true);
    connect(lblAceptar, &QPushButton::clicked, this, [this] {
        install([](QStringList* refused) { upd::DownloadAllModules(upd::hostIniPath(), refused); }, true);
    });
    finishLayout(ListBox1, nullptr);
}

void TUMain::LoadList()
{
    ListBox1->clear();
    QStringList entries;
    upd::FillUpdateList(upd::hostIniPath(), entries);
    for (const QString& e : entries)
        ListBox1->addItem(e.toUpper());
}

namespace {
// Creates either dialog and hands over the data module before showing it, since install passes
// that on. A non-modal dialog outlives this call and deletes itself on closing, so the caller gets
// the preset Rejected at once. A modal one is deleted by hand, after its result has been taken
// from exec.
template <class Dialog>
int showUpdateDialog(bool modal, TDMU* dmu)
{
    auto* dialog = new Dialog(nullptr);
    dialog->setDataModule(dmu);
    dialog->setResult(QDialog::Rejected);
    if (!modal) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return QDialog::Rejected;
    }
    const int result = dialog->exec();
    delete dialog;
    return result;
}
} // namespace

int ShowUpdateGrid(bool modal, TDMU* dmu)
{
    return showUpdateDialog<TUMainUpdate>(modal, dmu);
}

int ShowUpdateList(bool modal, TDMU* dmu)
{
    return showUpdateDialog<TUMain>(modal, dmu);
}

} // namespace qorv

#include "moc_UpdateDialogs.cpp"
