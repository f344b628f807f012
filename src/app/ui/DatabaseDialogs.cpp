#include "app/ui/DatabaseDialogs.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "settings/DatabaseBackup.h"
#include "settings/DatabaseRestore.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace qorv {
namespace {

// The program ends for real: the main window of the full edition refuses
// a plain close (and with it QApplication::quit), so it is told to end
// first. A restored database must not be worked on by screens that still
// hold what the old one said.
void endProgramNow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<TFCargasFichero*>(w))
            main->terminarPrograma();
    }
    QApplication::quit();
}

std::function<void()>& programEnd()
{
    static std::function<void()> end = endProgramNow;
    return end;
}

// The link file the data module opens: found under any case, as it is.
QString mainLinkFile()
{
    return findFileNoCase(programFolder(), linkFileName(DatabaseKind::Main));
}

// The file opens as a main database of this program.
bool opensAsMainDatabase(const QString& path, QString* why)
{
    static QAtomicInteger<int> counter;
    const QString name = QStringLiteral("qorv_location_check_%1").arg(counter.fetchAndAddRelaxed(1));
    const OpenOutcome o = openDatabaseFile(name, path, false, DatabaseKind::Main);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!o.ok() && why)
        *why = o.detail;
    return o.ok();
}

// A location is taken only when it opens as a main database; a refusal is
// said and logged.
bool acceptedAsMainDatabase(const QString& path)
{
    QString why;
    if (opensAsMainDatabase(path, &why))
        return true;
    MostrarError(
        Lng(QStringLiteral("ERR_BD_NO_VALIDA"), QStringLiteral("EL FICHERO NO ES UNA BASE DE DATOS DEL PROGRAMA"))
        + QStringLiteral(": ") + path);
    LogWrite(QStringLiteral(": ERROR: database location refused: ") + why);
    return false;
}

// The database a link file names; a relative name lies in the program folder.
QString linkedDatabase(const QString& link)
{
    const QString named = readLinkFile(link);
    if (named.isEmpty() || QFileInfo(named).isAbsolute())
        return named;
    return QDir::cleanPath(QDir(programFolder()).filePath(named));
}

QString notConnectedText()
{
    return Lng(QStringLiteral("MSG_APLICACION_NO_CONECTADA_BD"),
               QStringLiteral("LA APLICACION NO ESTA CONECTADA A NINGUNA BASE DE DATOS "));
}

// The folder exists and a file can be written in it.
bool writableFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".qorv-XXXXXX")));
    return probe.open();
}

} // namespace

void setProgramEnd(std::function<void()> end)
{
    programEnd() = end ? std::move(end) : endProgramNow;
}

// --- Location -------------------------------------------------------------

TDlgSelectNetwork::TDlgSelectNetwork(TDM* dm, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("DlgSelectNetwork"));
    setWindowTitle(QStringLiteral("SELECT DATA BASE FILE"));
    auto* v = new QVBoxLayout;
    auto* now = new QHBoxLayout;
    now->addWidget(namedWidget<QLabel>(this, "Lconectado", QStringLiteral("Conectado a :")));
    lbd = namedWidget<QLabel>(this, "lbd");
    lbd->setTextInteractionFlags(Qt::TextSelectableByMouse);
    now->addWidget(lbd, 1);
    v->addLayout(now);
    auto* tipo = namedWidget<QGroupBox>(this, "GTipo", QStringLiteral("Tipo Instalacion"));
    auto* tl = new QVBoxLayout(tipo);
    Local = namedWidget<QRadioButton>(tipo, "Local", QStringLiteral("Instalacion Local"));
    Red = namedWidget<QRadioButton>(tipo, "Red", QStringLiteral("Instalacion en Red"));
    PRed = namedWidget<QGroupBox>(tipo, "PRed", QString());
    auto* pl = new QVBoxLayout(PRed);
    NoExiste = namedWidget<QRadioButton>(PRed, "NoExiste", QStringLiteral("No Existe Instalcion Previa"));
    Existe = namedWidget<QRadioButton>(PRed, "Existe", QStringLiteral("Existe Instalacion Previa"));
    pl->addWidget(NoExiste);
    pl->addWidget(Existe);
    tl->addWidget(Local);
    tl->addWidget(Red);
    tl->addWidget(PRed);
    v->addWidget(tipo);
    Local->setChecked(true);
    NoExiste->setChecked(true);
    PRed->setEnabled(false);
    connect(Red, &QRadioButton::toggled, PRed, &QWidget::setEnabled);
    Conectar = formButton("Conectar", QStringLiteral("CONECTAR"));
    Continuar = formButton("Continuar", QStringLiteral("CONTINUAR"));
    connect(Conectar, &QPushButton::clicked, this, &TDlgSelectNetwork::ConectarClick);
    connect(Continuar, &QPushButton::clicked, this, &TDlgSelectNetwork::ContinuarClick);
    layOutForm(v, {Conectar, Continuar});

    lbd->setText(dm ? dm->filePath(DatabaseKind::Main) : inikeys::DatabaseFile.read());
    chooseFolder = [this] {
        return askExistingDirectory(this,
                                    Lng(QStringLiteral("MSG_DIRECTORIO_RED"),
                                        QStringLiteral("Seleccionar Directorio para dejar la base de datos")));
    };
    chooseFile = [this] {
        return askOpenFileName(this, QString(), QDir::currentPath(), QStringLiteral("db files (*.dat)"));
    };
    formCreated();
}

bool TDlgSelectNetwork::linkTo(const QString& database)
{
    if (!acceptedAsMainDatabase(database))
        return false;
    if (!writeLinkFile(mainLinkFile(), database) || !inikeys::DatabaseFile.write(database)) {
        MostrarError(
            Lng(QStringLiteral("ERR_GUARDAR_PARAMETROS"), QStringLiteral("NO SE HAN PODIDO GUARDAR LOS PARAMETROS"))
            + QStringLiteral(": ") + mainLinkFile());
        return false;
    }
    HayCambio = true;
    lbd->setText(database);
    return true;
}

bool TDlgSelectNetwork::testLink()
{
    // What the next start will open: the database the link file names.
    const QString link = mainLinkFile();
    if (!QFileInfo::exists(link)) {
        MostrarError(notConnectedText());
        return false;
    }
    const QString database = linkedDatabase(link);
    QString why;
    if (database.isEmpty() || !opensAsMainDatabase(database, &why)) {
        MostrarError(
            Lng(QStringLiteral("ERR_BD_NO_VALIDA"), QStringLiteral("EL FICHERO NO ES UNA BASE DE DATOS DEL PROGRAMA"))
            + QStringLiteral(": ") + database);
        LogWrite(QStringLiteral(": ERROR: database link test: ") + link + QStringLiteral(": ") + why);
        return false;
    }
    MensajeAviso(Lng(QStringLiteral("MSG_CONEXION_BUENA"), QStringLiteral("CONECTADO CORRECTAMENTE")));
    return true;
}

void TDlgSelectNetwork::ConectarClick()
{
    // A choice refused (and said so) or a question cancelled ends here; no
    // choice at all still tests the link there is.
    if (connectChosen())
        testLink();
    // In translation mode the program is only being looked at: it keeps
    // no link.
    if (EsModoTodo())
        QFile::remove(mainLinkFile());
}

bool TDlgSelectNetwork::connectChosen()
{
    if (Local->isChecked()) {
        // A relative link: data.dat beside the program, wherever it is
        // started from. The link and BDfile stay as they are unless that
        // file is a database of this program: a switch to nothing would
        // leave the next start without the patients' data.
        const QString local = programFile(databaseFileName(DatabaseKind::Main));
        if (!acceptedAsMainDatabase(local))
            return false;
        // Written over in place: a link deleted first is lost when the
        // write then fails.
        if (!writeLinkFile(mainLinkFile(), databaseFileName(DatabaseKind::Main))
            || !inikeys::DatabaseFile.write(QString())) {
            MostrarError(
                Lng(QStringLiteral("ERR_GUARDAR_PARAMETROS"), QStringLiteral("NO SE HAN PODIDO GUARDAR LOS PARAMETROS"))
                + QStringLiteral(": ") + mainLinkFile());
            return false;
        }
        // What the next start opens, not a blank that reads as no database.
        lbd->setText(local);
        HayCambio = true;
        return true;
    }
    if (Existe->isChecked()) {
        const QString file = chooseFile ? chooseFile() : QString();
        return file.isEmpty() || linkTo(QFileInfo(file).absoluteFilePath());
    }
    const QString folder = chooseFolder ? chooseFolder() : QString();
    if (folder.isEmpty())
        return true;
    if (!writableFolder(folder)) {
        MostrarError(Lng(QStringLiteral("ERR_DIRECTORIO_NO_ESCRIBIBLE"),
                         QStringLiteral("EL DIRECTORIO NO EXISTE O NO SE PUEDE ESCRIBIR EN EL"))
                     + QStringLiteral(": ") + folder);
        return false;
    }
    const NetworkTarget target = destinoRed(folder);
    if (target.databaseExists) {
        // A database is there already: it is used as it is, or nothing is done.
        if (PreguntarContinuar3(
                Lng(QStringLiteral("QST_BD_EXISTE_EN_RED"),
                    QStringLiteral("YA EXISTE UNA BASE DE DATOS EN ESTE DIRECTORIO. ¿DESEA UTILIZARLA?"))
                    + QStringLiteral("\n") + target.database,
                Lng(QStringLiteral("CAPTION_USAR_EXISTENTE"), QStringLiteral("USAR EXISTENTE")),
                Lng(QStringLiteral("CAPTION_CANCELAR"), QStringLiteral("CANCELAR")))
            != kAnswerYes)
            return false;
        // Refused before anything is copied next to it.
        QString why;
        if (!opensAsMainDatabase(target.database, &why))
            return linkTo(target.database);
    }
    // The files and folders the folder lacks are copied; what it holds
    // (its database among them) stays.
    const QString bd = inikeys::DatabaseFile.read();
    const QString source = bd.isEmpty() ? programFolder() : QFileInfo(bd).absolutePath();
    QString failed;
    if (!PrepararInstalacionRed(source, target, &failed)) {
        MostrarError(Lng(QStringLiteral("ERR_DIRECTORIO_NO_ESCRIBIBLE"),
                         QStringLiteral("EL DIRECTORIO NO EXISTE O NO SE PUEDE ESCRIBIR EN EL"))
                     + QStringLiteral(": ") + failed);
        return false;
    }
    return linkTo(target.database);
}

bool TDlgSelectNetwork::mayClose()
{
    // Without a link file the program opens BDfile or data.dat beside it
    // (a fresh folder does): a database it has open is a connection.
    if (EsModoTodo() || QFileInfo::exists(mainLinkFile()) || (m_dm && m_dm->isOpen(DatabaseKind::Main)))
        return true;
    MostrarError(notConnectedText());
    return false;
}

void TDlgSelectNetwork::done(int result)
{
    if (!mayClose())
        return;
    TQorvDlgForm::done(result);
}

void TDlgSelectNetwork::ContinuarClick()
{
    if (!mayClose())
        return;
    if (HayCambio) {
        MensajeAviso(Lng(QStringLiteral("WRN_CONECT_PARAR_PROGRAMA"),
                         QStringLiteral("EL PROGRAMA SE VA A CERRAR PARA QUE SURTA EFECTO LA  CONEXION")));
        accept();
        programEnd()();
        return;
    }
    accept();
}

void ShowDlgSelectNetwork(TDM* dm)
{
    TDlgSelectNetwork dlg(dm);
    dlg.exec();
}

// --- Restore --------------------------------------------------------------

TDlgBackupRestaurar::TDlgBackupRestaurar(TDM* dm, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("DlgBackupRestaurar"));
    setWindowTitle(QStringLiteral("RESTAURAR BACKUP"));
    auto* v = new QVBoxLayout;
    v->addWidget(namedWidget<QLabel>(this, "LBackups", QStringLiteral("BACKUPS REALIZADOS")));
    ListBox1 = namedWidget<QListWidget>(this, "ListBox1");
    ListBox1->setMinimumSize(420, 260);
    v->addWidget(ListBox1);
    Restaurar = formButton("Restaurar", QStringLiteral("RESTAURAR"));
    connect(Restaurar, &QPushButton::clicked, this, &TDlgBackupRestaurar::RestaurarClick);
    layOutForm(v, {Restaurar});
    formCreated();
}

void TDlgBackupRestaurar::CargarCopias()
{
    ListBox1->clear();
    if (!m_dm)
        return;
    const QSqlDatabase db = m_dm->mainDb();
    m_folder = carpetaBackup(db);
    ListBox1->addItems(listarCopias(m_folder));
}

void TDlgBackupRestaurar::RestaurarClick()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item || !m_dm)
        return;
    if (Confirmar(
            Lng(QStringLiteral("QST_RESTAURAR_SISTEMA"), QString::fromUtf8("¿ESTA SEGURO DE RESTAURAR EL SISTEMA?")))
        != kAnswerYes)
        return;
    TDM* dm = m_dm;
    const RestoreOutcome r = RestaurarCopia(dm->mainDb(), QDir(m_folder).filePath(item->text()), [dm] {
        // Every connection of this thread to the main database is closed
        // before its file is replaced.
        QSqlDatabase db = dm->mainDb();
        db.close();
    });
    QString message = r.message;
    if (!r.ok) {
        // Refused or failed at any step, the database is the one it was:
        // the program goes on with it (its connection opens again when next
        // used).
        message += QStringLiteral("\n\n")
            + Lng(QStringLiteral("MSG_RESTAURACION_NO_REALIZADA"),
                  QStringLiteral("NO SE HA RESTAURADO NADA: LA BASE DE DATOS SIGUE COMO ESTABA."));
        MensajeAviso(message);
        return;
    }
    if (!r.safetyCopy.isEmpty()) {
        // The work done since the backup survives only in this copy.
        message += QStringLiteral("\n\n")
            + Lng(QStringLiteral("MSG_RESTAURACION_COPIA_ANTERIOR"),
                  QStringLiteral("LOS DATOS ANTERIORES A LA RESTAURACIÓN SE HAN GUARDADO EN:"))
            + QStringLiteral("\n") + QDir::toNativeSeparators(r.safetyCopy);
    }
    MensajeAviso(message);
    MensajeAviso(Lng(QStringLiteral("WRN_RESTAURACION_PARAR_PROGRAMA"),
                     QStringLiteral("EL PROGRAMA SE VA A CERRAR PARA QUE SURTA EFECTO LA  RESTAURACION")));
    accept();
    programEnd()();
}

void ShowDlgBackupRestaurar(TDM* dm)
{
    // Checked where every path to the restore starts, for whoever is logged
    // in at the click.
    if (!dm || !Puede(*dm, Derecho::RestaurarCopia)) {
        MensajeAviso(TextoNoAutorizado(Derecho::RestaurarCopia));
        return;
    }
    TDlgBackupRestaurar dlg(dm);
    dlg.CargarCopias();
    dlg.exec();
}

} // namespace qorv

#include "moc_DatabaseDialogs.cpp"
