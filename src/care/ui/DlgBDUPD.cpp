/*
 * Runs one long data process behind a modal dialog with a progress bar and tells the caller
 * whether it succeeded. The first showing queues start(), which picks the process by its number:
 * renumbering goes straight to a worker thread, while the medicine update first fetches and checks
 * its file and backs up the database on the interface thread. Progress and the end of the work
 * return as queued calls, so the worker never touches a widget itself. m_running blocks closing
 * meanwhile, and finish() records the outcome and closes the dialog.
 */
#include "care/ui/DlgBDUPD.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "care/Maintenance.h"
#include "data/DataModule.h"
#include "data/LoadSaveSettings.h"
#include "settings/DatabaseBackup.h"
#include "settings/UpdateCheck.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

TDlgBDUPD::TDlgBDUPD(int proceso, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_proceso(proceso)
{
    setObjectName(QStringLiteral("DlgBDUPD"));
    const QString caption = Lng(QStringLiteral("MSG_PROCESO_DE_ACTUALIZACION_EN_CURSO"),
                                QStringLiteral("PROCESO DE ACTUALIZACION EN CURSO"));
    setWindowTitle(caption);
    auto* root = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    imgAviso = namedWidget<QLabel>(this, "imgAviso");
    imgAviso->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    lblMensaje = namedWidget<QLabel>(this, "lblMensaje");
    lblMensaje->setText(caption + QStringLiteral("\n( ") + QString::number(proceso) + QStringLiteral(" )"));
    QPalette pal = lblMensaje->palette();
    pal.setColor(QPalette::WindowText, QColor(0x58, 0x57, 0x59)); // $00595758
    lblMensaje->setPalette(pal);
    lblMensaje->setWordWrap(true);
    row->addWidget(imgAviso, 0, Qt::AlignTop);
    row->addWidget(lblMensaje, 1);
    root->addLayout(row);
    ProgressBar1 = namedWidget<QProgressBar>(this, "ProgressBar1");
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    root->addWidget(ProgressBar1);
    btnCerrar = namedWidget<QPushButton>(this, "btnCerrar",
                                         Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")));
    btnCerrar->setEnabled(false);
    root->addWidget(btnCerrar, 0, Qt::AlignRight);
    connect(btnCerrar, &QPushButton::clicked, this, &TDlgBDUPD::reject);
    resize(460, 170);
    // Only a default: the member is public and read when the process starts, so a caller can
    // replace it between construction and showing.
    fetchPtFile = [] {
        const QString target = QDir(updateWorkFolder()).filePath(QStringLiteral("PT_MEDICINE.txt"));
        return DescargarDelServidor(QStringLiteral("PT_MEDICINE.txt"), target, logOnlyUpdatePrompter()) ? target
                                                                                                        : QString();
    };
    formCreated();
}

// The thread has no parent, so it is deleted here, and only after wait(): destroying a QThread
// that still runs aborts the program.
TDlgBDUPD::~TDlgBDUPD()
{
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void TDlgBDUPD::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    // Once per showing, however often the dialog is activated meanwhile.
    if (!m_started) {
        m_started = true;
        // The zero timer lets exec() enter its event loop first; a process that ends at once would
        // otherwise close the dialog while it is still being shown.
        QTimer::singleShot(0, this, &TDlgBDUPD::start);
    }
}

void TDlgBDUPD::reject()
{
    if (m_running)
        return; // the process ends on its own; leaving now would hide it
    TQorvDlgForm::reject();
}

void TDlgBDUPD::start()
{
    switch (m_proceso) {
    case maintenance::RenumberAll:
        runRenumbering(true);
        break;
    case maintenance::RenumberSince2017:
        runRenumbering(false);
        break;
    case maintenance::PortugueseMedicines:
        runPortuguese();
        break;
    default:
        // An unknown number runs nothing: m_ok stays false and the user closes the dialog.
        btnCerrar->setEnabled(true);
        break;
    }
}

void TDlgBDUPD::setMessageTail(const QString& tail)
{
    lblMensaje->setText(QStringLiteral("ACTUALIZAÇÃO DO FICHEIRO DE MEDICAMENTOS DE PORTUGAL\n\r"
                                       "ESTE PROCESSO TOMARÁ ALGUNS MINUTOS\n\r")
                        + tail);
}

// The outcome travels in a shared pair because both lambdas outlive this call. The finished
// handler has the dialog as its context, so it runs on the interface thread, after the worker has
// written the pair. One call per dialog: a second would overwrite m_worker, and the destructor
// would miss the first thread.
void TDlgBDUPD::runInWorker(std::function<bool(QString* error)> work, std::function<void()> finished)
{
    m_running = true;
    auto result = std::make_shared<std::pair<bool, QString>>(false, QString());
    m_worker = QThread::create([work, result] {
        result->first = work(&result->second);
        // Qt ties a database connection to the thread that opened it, so the worker closes its own
        // before it ends.
        closeThreadDatabases();
    });
    connect(m_worker, &QThread::finished, this, [this, result, finished] {
        m_running = false;
        if (finished)
            finished();
        finish(result->first, result->second);
    });
    m_worker->start();
}

void TDlgBDUPD::runRenumbering(bool todas)
{
    // The preferences are read once, here, and copied into the work, so a run keeps the same
    // settings from start to end.
    const LoadSettings s = LoadSettings::fromPreferences();
    const BlisterNumberPreferences prefs{s.INBlisterFormat, s.Pais, s.ofCP, s.COFM};
    QPointer<TDlgBDUPD> self(this);
    runInWorker([todas, prefs, self](QString* error) {
        return RenumerarBlisters(
            threadDatabase(DatabaseKind::Main), todas, prefs,
            [self](int done, int total) {
                QMetaObject::invokeMethod(
                    self,
                    [self, done, total] {
                        if (self) {
                            // A total of 0 gives a maximum of 1, since Qt shows a range of 0 to 0
                            // as a moving busy bar.
                            self->ProgressBar1->setMaximum(std::max(1, total));
                            self->ProgressBar1->setValue(done);
                        }
                    },
                    Qt::QueuedConnection);
            },
            error);
    });
}

void TDlgBDUPD::runPortuguese()
{
    // Outside Portugal nothing happens; the user closes the dialog.
    if (LoadSettings::fromPreferences().Pais != QLatin1String("1") || !DM) {
        btnCerrar->setEnabled(true);
        return;
    }
    setMessageTail(QStringLiteral("(DOWNLOAD)"));
    const QString path = fetchPtFile ? fetchPtFile() : QString();
    if (path.isEmpty() || !QFile::exists(path)) {
        btnCerrar->setEnabled(true);
        return;
    }
    // The whole file is read and checked before anything is changed.
    const PtFile file = readPtFile(path);
    if (!file.ok) {
        finish(false, QStringLiteral("PT_MEDICINE.txt: ") + file.error);
        return;
    }
    setMessageTail(QStringLiteral("(UPDATE DB)"));
    // Without this copy the update does not run. Unlike the update, it is made on the interface
    // thread, which waits for it.
    const BackupResult backup = CopiaSeguridadBD(DM->mainDb(), BackupKind::BeforeUpgrade);
    if (!backup.ok) {
        finish(false, backup.message);
        return;
    }
    setMessageTail(QStringLiteral("(UPDATE MEDICINES)"));
    QPointer<TDlgBDUPD> self(this);
    // The parsed file is captured by value, as this function returns while the worker still reads
    // it. The downloaded copy is removed when the worker ends, whether the update succeeded or
    // not.
    runInWorker(
        [file, self](QString* error) {
            return ActualizarMedicamentosPT(
                       threadDatabase(DatabaseKind::Main), file,
                       [self](int done, int total) {
                           QMetaObject::invokeMethod(
                               self,
                               [self, done, total] {
                                   if (self) {
                                       self->ProgressBar1->setMaximum(std::max(1, total));
                                       self->ProgressBar1->setValue(done);
                                   }
                               },
                               Qt::QueuedConnection);
                       },
                       error)
                .has_value();
        },
        [path] { QFile::remove(path); });
}

// A failure without a text closes the dialog without a message; the caller still learns of it
// through succeeded().
void TDlgBDUPD::finish(bool ok, const QString& error)
{
    m_ok = ok;
    m_error = error;
    btnCerrar->setEnabled(true);
    if (!ok && !error.isEmpty())
        MensajeError(error);
    if (ok)
        accept();
    else
        TQorvDlgForm::reject();
}

bool ShowDlgBDUPDProceso(int proceso, QWidget* parent)
{
    TDlgBDUPD dlg(proceso, parent);
    dlg.exec();
    return dlg.succeeded();
}

} // namespace qorv

#include "moc_DlgBDUPD.cpp"
