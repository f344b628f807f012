/*
 * Runs load files through the dispenser, started by a service timer or by an operator's command. A
 * folder scan judges the files, one is read into m_content, its loads are gathered into m_loads,
 * and SiguienteCarga sends the machine one load at a time. Machine events mark lines filled until
 * the close event leads to FinCarga, which writes the results, saves, prints and moves to the next
 * row. FinalizarFichero then deletes or keeps the file. A change of m_runGeneration makes waits
 * and queued steps of an earlier run give up.
 */
#include "loading/LoadFileConsole.h"

#include "base/Language.h"
#include "base/Log.h"
#include "app/Preferences.h"
#include "base/ProgramFolder.h"
#include "app/Settings.h"
#include "app/PharmacyChecks.h"
#include "data/DataModule.h"
#include "base/db/Database.h"
#include "data/LoadExport.h"
#include "data/LoadSave.h"
#include "data/LotsUsed.h"
#include "labels/LabelDispatch.h"
#include "labels/LayoutConsole.h"
#include "loading/ConsoleRoutines.h"
#include "loading/ConsoleStore.h"
#include "loading/OrderFetch.h"
#include "machine/DispenserTcp.h"
#include "machine/Recarga.h"
#include "rules/PackCheck.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>

#include <cmath>

namespace qorv {

namespace {

// The key is read as Latin-1 but the default as UTF-8, because the Spanish defaults hold
// characters such as "¿" that take more than one byte.
QString txt(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

// Sleeps on the calling thread while its events run.
void pause(int ms)
{
    // The local loop keeps timers, machine events and clicks running, so the console's state may
    // have changed by the time this returns. Code that goes on with a run afterwards compares
    // m_runGeneration first.
    QEventLoop loop;
    // A negative wait becomes 0, which still goes through the event loop before it quits.
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// The sum of a counts list; 0 when a part is not a whole number.
int sumCounts(const QString& counts)
{
    try {
        return SumaLista(counts);
    } catch (const ConversionError&) {
        // A list that cannot be converted counts as 0 pills: in the stock check such a line needs
        // nothing, and in a saved load its quantity is 0.
        return 0;
    }
}

// The charge text of a line: "|" and ";" separate its fields, so a name
// never brings one in.
QString chargeField(QString text)
{
    // The separators are dropped, not replaced: "A|B;C" becomes "ABC".
    text.remove(QLatin1Char('|'));
    text.remove(QLatin1Char(';'));
    return text;
}

// Just "1" counts as on, with blanks around it ignored; "0", "true" or an empty value is off.
bool preferenceOn(const QString& name)
{
    return preferenceValue(name).trimmed() == QLatin1String("1");
}

} // namespace

// What the scan says of one file. It starts out correct, so judgeFile has to clear `correct` on
// each way out that finds a fault. `allLoaded` turns true only when the file was read to the end
// and none of its lines is still to be filled.
struct LoadFileConsole::Judgement {
    bool correct = true;
    QString reason;
    bool allLoaded = false;
};

// The service timer is made here but not started; show and the service commands do that. m_used is
// prepared before any machine event can look up or append a row in it.
LoadFileConsole::LoadFileConsole(QObject* parent)
    : QObject(parent)
{
    m_serviceTimer = new QTimer(this);
    m_serviceTimer->setObjectName(QStringLiteral("TCargaAuto"));
    connect(m_serviceTimer, &QTimer::timeout, this, &LoadFileConsole::TCargaAutoTimer);
    CreatePastillasUsadasCDS(m_used);
    m_settings = ConsoleSettings::read();
}

// The handlers given to the machine capture this object, so they are taken off before it goes; a
// late machine event would otherwise call into a destroyed console.
LoadFileConsole::~LoadFileConsole()
{
    unhookMachine();
}

// The old machine is unhooked while m_machine still points to it. The new one gets no handlers
// yet: show and SiguienteCarga hook it.
void LoadFileConsole::setMachine(TDispenserTCP* machine)
{
    unhookMachine();
    m_machine = machine;
    m_machineGuard = machine;
}

// --- texts -------------------------------------------------------------------------

QString LoadFileConsole::serviceStateText(int state)
{
    // This class sets 1 for waiting, 2 for filling and 3 for stopped. State 3 has no case of its
    // own and takes the default text, as an unknown number does.
    switch (state) {
    case 1: return txt("STR_ESPERA", "EN ESPERA");
    case 2: return txt("STR_CARGANDO", "CARGANDO");
    default: return txt("STR_PARADO", "PARADO");
    }
}

QString LoadFileConsole::loadStateText(int state)
{
    // 0 is not begun, 1 running, 2 cancelled and 3 completed; 0 shares the default with unknown
    // numbers.
    switch (state) {
    case 1: return txt("STR_INICIADO", "(CARGANDO...)");
    case 2: return txt("STR_CANCELADO", "(CANCELADO)");
    case 3: return txt("STR_COMPLETADO", "(COMPLETADO)");
    default: return txt("STR_CARGADO", "(SIN COMENZAR)");
    }
}

// --- small helpers -----------------------------------------------------------------

LoadFileSettings LoadFileConsole::fileSettings() const
{
    // The values the console itself works with are laid over those of fromIni, so a file is read
    // and written back under the settings the run holds in m_settings, while the other fields are
    // fetched anew at each call.
    LoadFileSettings s = LoadFileSettings::fromIni();
    s.folder = m_settings.loadFolder;
    s.encipher = m_settings.encipher;
    s.controlMedi = m_settings.controlMedi;
    s.country = m_settings.country;
    return s;
}

// Names are resolved against the folder in m_settings, which a scan sets before it fills m_files.
QString LoadFileConsole::pathOf(const QString& name) const
{
    return QDir(m_settings.loadFolder).filePath(name);
}

bool LoadFileConsole::serviceTimerActive() const
{
    return m_serviceTimer->isActive();
}

void LoadFileConsole::setServiceTimer(bool on)
{
    // Starting a timer that already runs begins its interval again, so the next tick is then a
    // full interval away.
    if (on)
        m_serviceTimer->start();
    else
        m_serviceTimer->stop();
    emit controlsChanged();
}

void LoadFileConsole::broadcast(bool on)
{
    if (m_machine && m_machineGuard)
        m_machine->SetBroadcast(on);
}

void LoadFileConsole::connectionTimer(bool on)
{
    if (hooks.connectionTimer)
        hooks.connectionTimer(on);
}

// An empty text stops the service without a log line or a message, as after a cancel at the
// machine. The tables, m_runActive and the run's generation are left as they are; a caller that
// ends the run as well has to change them itself.
void LoadFileConsole::stopService(const QString& error)
{
    setServiceTimer(false);
    SetEstadoServicio(3);
    if (!error.isEmpty()) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + error);
        if (hooks.showError)
            hooks.showError(error);
    }
}

// Forgets the file held in memory without writing it, so whoever needs its results kept calls
// finishIfLoaded or EscribirLogTratamiento first. m_files and m_passedOver stay: the list and what
// is passed over outlive the file.
void LoadFileConsole::clearTables()
{
    m_content = LoadFileContent();
    m_filePath.clear();
    m_loads.clear();
    m_loadRow = -1;
    m_shown.clear();
    m_used.emptyDataSet();
    m_labelHeaders.clear();
    m_stock.clear();
    m_currentLine = -1;
}

void LoadFileConsole::emitAll()
{
    emit filesChanged();
    emit loadsChanged();
    emit linesChanged();
    emit usedPillsChanged();
    // With no file held the signal carries an empty name, so listeners can clear what they show.
    emit currentFileChanged(m_content.fileName.isEmpty() ? QString() : QFileInfo(m_content.fileName).fileName());
    emit controlsChanged();
}

// Gives positions in m_content.lines rather than copies, so callers can write through them. Lines
// of loads 1, 1, 2 give {0, 1} for load 1 and {2} for load 2. The positions go stale once
// BorrarCarga removes lines.
QList<int> LoadFileConsole::lineIndexesOf(int numCarga) const
{
    QList<int> out;
    for (qsizetype i = 0; i < m_content.lines.size(); ++i)
        if (m_content.lines.at(i).NumCarga == numCarga)
            out << int(i);
    return out;
}

// `nth` counts from 0. A load with fewer lines gives -1, which selectCurrentLine takes as no line.
int LoadFileConsole::lineIndexOf(int numCarga, int nth) const
{
    return lineIndexesOf(numCarga).value(nth, -1);
}

// The index is stored even when it is out of range: -1 means that no line is waiting, and
// DispenserValBarcode then refuses a scanned pack. The m_cur fields keep the values of the line
// before in that case.
void LoadFileConsole::selectCurrentLine(int contentIndex)
{
    m_currentLine = contentIndex;
    if (contentIndex < 0 || contentIndex >= m_content.lines.size())
        return;
    const PendingLoadLine& p = m_content.lines.at(contentIndex);
    m_curIdMedicamento = p.IdMedicamento;
    m_curIdMedicamentoR = p.IdMedicamento;
    m_curLote.clear();
    m_curNSerie.clear();
    m_curPorcion = ConvertirFraccionDosis(p.ProductName);
}

// A load goes to the machine when it is correct, not yet filled, ticked and without a stock
// problem. An unfilled load that is stepped over leaves its lines pending, so finishIfLoaded keeps
// the file instead of deleting it.
bool LoadFileConsole::loadFillable(const ConsoleLoad& l) const
{
    return l.Icorrect && !l.Icarga && l.Selected && l.IInvenerror == 0;
}

// Done again before each Start, which puts this console's handlers back should something else have
// replaced them. They capture `this`, so unhookMachine has to run before the console or its hold
// on the machine ends.
void LoadFileConsole::hookMachine()
{
    if (!m_machine || !m_machineGuard)
        return;
    m_machine->OnChangeState = [this](QObject*, const TArrayPastillas& counts, int total, int current,
                                      enum_DispenserMode mode, const QString& product) {
        DispenserChangeState(counts, total, current, mode, product);
    };
    m_machine->OnValBarcode = [this](QObject*, const QString& id, const QString& code) {
        DispenserValBarcode(id, code);
    };
    m_machine->OnClose = [this](QObject*, int) { DispenserClose(); };
    // A cancel is dealt with in DispenserChangeState when the mode becomes dm_cancel, so nothing
    // is left to do here.
    m_machine->OnCancel = [](QObject*) {};
    m_machine->OnClientConnect = [](QObject*) {};
    m_machine->OnClientDisconnect = [](QObject*) {};
}

// The handlers are cleared without asking who set them, so a handler another object put there in
// the meantime goes too.
void LoadFileConsole::unhookMachine()
{
    if (!m_machine || !m_machineGuard)
        return;
    m_machine->OnChangeState = nullptr;
    m_machine->OnValBarcode = nullptr;
    m_machine->OnClose = nullptr;
    m_machine->OnCancel = nullptr;
    m_machine->OnClientConnect = nullptr;
    m_machine->OnClientDisconnect = nullptr;
}

// Polls `ready` about every 50 ms for at most machineWaitMs, with events running. It gives false
// in three cases: the time is up (the service is then stopped with a message), the machine is
// gone, or the run's generation has changed. The last two are silent, as a cancel has set the
// states itself.
bool LoadFileConsole::waitMachine(const std::function<bool()>& ready, bool askStatus)
{
    const quint64 generation = m_runGeneration;
    QDeadlineTimer deadline(m_settings.machineWaitMs);
    // `ready` is tried before the deadline is looked at, so a machine that is ready already passes
    // even with a wait of 0. With 1000 ms it is tried about 20 times.
    while (!ready()) {
        if (!m_machine || !m_machineGuard || generation != m_runGeneration)
            return false;
        if (deadline.hasExpired()) {
            stopService(txt("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
            return false;
        }
        pause(50);
        // For callers whose `ready` only looks at Mode(). ComprobarMaquinaEnEspera passes false,
        // because its own test asks for the status at each turn.
        if (askStatus && m_machine && m_machineGuard) {
            enum_DispenserMode s = dm_init;
            m_machine->Getstatus(s);
        }
    }
    // `ready` can turn true just after a cancel came in during the pause, so the generation has
    // the last word.
    return generation == m_runGeneration;
}

// --- showing, switches, states -------------------------------------------------------

void LoadFileConsole::show()
{
    if (m_machine && m_machineGuard) {
        // In these modes the machine is at work on a load, so showing the console again leaves
        // settings, tables and handlers alone.
        const enum_DispenserMode mode = m_machine->Mode();
        if (mode == dm_started || mode == dm_Charging || mode == dm_LoadInit)
            return;
    }
    PrepararCarpetasConsola();
    m_settings = ConsoleSettings::read();
    SetModoServicio();
    // Between two loads the machine may be idle while the file is still being worked through; the
    // tables of that run must not be cleared.
    if (m_runActive)
        return;
    clearTables();
    // The load-file cipher must work before any file is read.
    LoadFileLineCipher& cipher = m_cipher ? *m_cipher : defaultLoadFileLineCipher();
    EncriptarLineaCarga(QStringLiteral("Hola Radiola"), cipher, fileSettings().lineKey);
    SetEstadoCarga(0);
    broadcast(true);
    connectionTimer(true);
    m_loadInProgress = false;
    hookMachine();
    setServiceTimer(true);
    SetEstadoServicio(1);
    // This may stop the timer that was started just above: SetModoServicio turns it off when
    // service mode is off.
    LeerParametrosConsola();
    emitAll();
}

void LoadFileConsole::LeerParametrosConsola()
{
    m_settings = ConsoleSettings::read();
    SetModoServicio();
    // Has to come after SetModoServicio, which sets 5000 or 1000 ms; the configured interval
    // replaces that value.
    m_serviceTimer->setInterval(m_settings.intervalMs);
    emit controlsChanged();
}

// Switching service mode off stops the timer, but switching it on does not start it: that is left
// to show, the operator's commands or the end of a file.
void LoadFileConsole::SetModoServicio()
{
    m_serviceTimer->setInterval(m_settings.serviceMode ? 5000 : 1000);
    if (!m_settings.serviceMode)
        setServiceTimer(false);
    emit serviceModeChanged(m_settings.serviceMode);
}

void LoadFileConsole::SetEstadoServicio(int state)
{
    m_serviceState = state;
    emit serviceStateChanged(state);
    emit controlsChanged();
}

// The machine's IsRunning follows the state: it is true in state 1 and any other state clears it.
void LoadFileConsole::SetEstadoCarga(int state)
{
    m_loadState = state;
    if (m_machine && m_machineGuard)
        m_machine->IsRunning = state == 1;
    emit loadStateChanged(state);
    emit controlsChanged();
}

// --- the load folder -------------------------------------------------------------------

LoadFileConsole::Judgement LoadFileConsole::judgeFile(const QString& path) const
{
    // Reads the file in full with the same reader, settings and date that LeerFichero uses, but
    // keeps nothing of it except the verdict. The name is checked first and the validation second,
    // so a file that fails there is not read line by line.
    Judgement j;
    LoadFileLineCipher& cipher = m_cipher ? *m_cipher : defaultLoadFileLineCipher();
    const LoadFileSettings settings = fileSettings();
    if (QFileInfo(path).fileName().contains(QLatin1Char(';'))) {
        j.correct = false;
        j.reason = QStringLiteral("the file name holds ';'");
        return j;
    }
    QString reason;
    if (!ValidarFicheroCargas(path, settings, cipher, &reason)) {
        j.correct = false;
        j.reason = reason;
        return j;
    }
    try {
        const LoadFileContent c = LeerFicheroCargas(path, settings, QDate::currentDate(), cipher);
        if (c.lines.isEmpty()) {
            j.correct = false;
            j.reason = QStringLiteral("no load in the file");
            return j;
        }
        QSet<int> withLines;
        bool allLoaded = true;
        for (const PendingLoadLine& p : c.lines) {
            withLines.insert(p.NumCarga);
            allLoaded = allLoaded && p.ICarga;
        }
        // Loads must be numbered from 1 to loadCount without a gap: with a loadCount of 3 and
        // lines for loads 1 and 3, the file is refused with "load 2 has no lines".
        for (int n = 1; n <= c.loadCount; ++n) {
            if (!withLines.contains(n)) {
                j.correct = false;
                j.reason = QStringLiteral("load %1 has no lines").arg(n);
                return j;
            }
        }
        j.allLoaded = allLoaded;
    } catch (const LoadFileError& e) {
        j.correct = false;
        j.reason = e.text();
    }
    return j;
}

void LoadFileConsole::UI_DescargarServidorFTP()
{
    // Without a server set this does nothing. What is fetched lands in the load folder, where the
    // scan that follows finds it like any other file.
    const FtpServerSettings server = LeerServidorFtp();
    if (!server.isSet())
        return;
    const FtpFetchResult r = DescargarCarpetaFTP(server, m_settings.loadFolder);
    if (!r.fetched.isEmpty())
        LogWrite(QStringLiteral(": LOAD FILE: FTP: fetched ") + r.fetched.join(QStringLiteral(", ")));
}

// Rebuilds m_files from the folder, oldest first, and picks the row the service would take. Files
// that convert are turned into load files on the way, the rest are judged as they stand, and the
// chosen file is read when no file is held.
void LoadFileConsole::BuscarFicherosCarga()
{
    if (m_settings.country == QLatin1String("3"))
        UI_DescargarServidorFTP();
    // While the service works through a file the list is left alone, because m_fileRow is a
    // position in it.
    if (m_settings.serviceMode && m_runActive)
        return;
    m_files.clear();
    m_fileRow = -1;
    // An empty setting means the program's own folder. The setting is read here directly, so a
    // changed folder counts from the next scan on.
    const QString folder = consolekeys::DirCarga.read().isEmpty() ? programFolder() : consolekeys::DirCarga.read();
    m_settings.loadFolder = folder;
    QDir dir(folder);
    if (!dir.exists()) {
        emit filesChanged();
        return;
    }
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (QFileInfo fi : entries) {
        // Folders are passed over, hidden ones included, and so is a name such as "qorv_sv1.txt",
        // since the prefix is compared without regard to case.
        if (fi.isDir() || fi.fileName().startsWith(QLatin1String("Qorv_SV"), Qt::CaseInsensitive))
            continue;
        // Not every file system records when a file was created; the last change stands in for it.
        // This date decides the order in which files are filled.
        QDateTime created = fi.birthTime();
        if (!created.isValid())
            created = fi.lastModified();
        const QString suffix = fi.suffix().toUpper();
        const bool orderLike = suffix == QLatin1String("XML") || suffix == QLatin1String("TXT");
        const QString country = m_settings.country;
        // Countries 7 and 3 convert both XML and TXT files. Country 0 converts TXT only, and only
        // when EsModoTodo() holds; an XML file there goes straight to judgeFile.
        const bool converts = orderLike
            && (country == QLatin1String("7") || country == QLatin1String("3")
                || (country == QLatin1String("0") && EsModoTodo() && suffix == QLatin1String("TXT")));
        if (converts && m_converter) {
            const std::optional<OrderConversionOutcome> out = m_converter->convert(fi.absoluteFilePath(), country,
                                                                                   EsModoTodo());
            if (out && out->ok) {
                // From here on the converted file is judged and listed under its own name, but
                // `created` still holds the order's date, so the file keeps the order's place in
                // the queue.
                fi = QFileInfo(out->loadFileName);
            } else if (out) {
                // A failed conversion lists the order itself as incorrect with the converter's
                // reason. When the converter gives no outcome at all, the file is judged as it is.
                ConsoleFile f;
                f.NomFic = fi.fileName();
                f.DateFic = created;
                f.Icorrect = false;
                f.reason = out->reason;
                m_files << f;
                continue;
            }
        }
        ConsoleFile f;
        f.NomFic = fi.fileName();
        f.DateFic = created;
        const Judgement j = judgeFile(fi.absoluteFilePath());
        f.Icorrect = j.correct;
        f.reason = j.reason;
        f.allLoaded = j.allLoaded;
        const auto stamp = m_passedOver.constFind(fi.fileName());
        if (stamp != m_passedOver.constEnd()) {
            // A file is passed over as long as both its size and its time of change are those
            // remembered. When either differs the entry is dropped and the file is due again.
            if (stamp->size == fi.size() && stamp->modified == fi.lastModified())
                f.passedOver = true;
            else
                m_passedOver.remove(fi.fileName());
        }
        m_files << f;
    }
    // Files of the same date keep the order of the folder listing, so repeated scans do not swap
    // them.
    std::stable_sort(m_files.begin(), m_files.end(),
                     [](const ConsoleFile& a, const ConsoleFile& b) { return a.DateFic < b.DateFic; });
    emit filesChanged();
    if (m_files.isEmpty())
        return;
    // The oldest file the service would take; the oldest file when none.
    m_fileRow = 0;
    // When no file is due, row 0 stays chosen, so the operator still sees one.
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        const ConsoleFile& f = m_files.at(i);
        if (f.Icorrect && !f.allLoaded && !f.passedOver) {
            m_fileRow = int(i);
            break;
        }
    }
    // A file is read here only when none is held, so a rescan does not replace the one the
    // operator is looking at. Callers that want a fresh read clear the tables first.
    if (m_loads.isEmpty() && m_content.lines.isEmpty())
        readFileRow(m_fileRow);
    emit filesChanged();
}

// The row is remembered even for an incorrect file: the list shows it as chosen while the tables
// are emptied. False means that there is nothing to fill.
bool LoadFileConsole::readFileRow(int fileRow)
{
    if (fileRow < 0 || fileRow >= m_files.size())
        return false;
    m_fileRow = fileRow;
    if (!m_files.at(fileRow).Icorrect) {
        clearTables();
        emitAll();
        return false;
    }
    return LeerFichero(pathOf(m_files.at(fileRow).NomFic));
}

// m_filePath is set only after the read has succeeded. A file that cannot be read leaves it empty,
// and finishIfLoaded then neither writes nor deletes anything.
bool LoadFileConsole::LeerFichero(const QString& path)
{
    clearTables();
    LoadFileLineCipher& cipher = m_cipher ? *m_cipher : defaultLoadFileLineCipher();
    try {
        m_content = LeerFicheroCargas(path, fileSettings(), QDate::currentDate(), cipher);
    } catch (const LoadFileError& e) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
        clearTables();
        emitAll();
        return false;
    }
    m_filePath = path;
    CargarListaCargas();
    showFirstLoad();
    emitAll();
    return true;
}

void LoadFileConsole::showFirstLoad()
{
    if (m_loads.isEmpty()) {
        m_loadRow = -1;
        m_shown.clear();
        emit linesChanged();
        return;
    }
    CargarLineasCarga(0);
}

// Makes one row for each run of lines with the same load number, so the lines of a load must lie
// together: 1, 1, 2 gives two rows, but 1, 2, 1 would give three. The first line supplies patient,
// dates and state; later lines can only turn the load incorrect.
void LoadFileConsole::CargarListaCargas()
{
    m_loads.clear();
    for (const PendingLoadLine& p : m_content.lines) {
        if (m_loads.isEmpty() || m_loads.last().NumCarga != p.NumCarga) {
            ConsoleLoad l;
            l.NumCarga = p.NumCarga;
            l.RefPaciente = p.RefPaciente;
            l.Nombre = p.Nombre;
            l.Fcarga = p.Fcarga;
            l.Icarga = p.ICarga;
            l.Icorrect = p.ICorrectc;
            l.ErrText = p.ErrText;
            l.SI_FECINI = p.SI_FECINI;
            l.SI_FECFIN = p.SI_FECFIN;
            l.SI_Numcarga = p.SI_NUMCARGA;
            l.IInvenerror = 0;
            l.EstadoCarga = p.EstadoCarga;
            // A load already filled starts out unticked, whatever the file says.
            l.Selected = p.ICarga ? false : p.Selected;
            m_loads << l;
        } else if (!p.ICorrectc) {
            m_loads.last().Icorrect = false;
            m_loads.last().ErrText = p.ErrText;
        }
        // A line that may not go to the machine keeps its whole load back.
        if (!p.Icorrect && m_loads.last().Icorrect) {
            // Only a load still counted correct gets this text; one held back already keeps its
            // reason.
            m_loads.last().Icorrect = false;
            m_loads.last().ErrText = p.ErrText;
        }
    }
    // The stock check writes its result into the rows of m_loads, so it has to wait until all of
    // them are built.
    if (m_settings.lotCadu && m_settings.saveToDb && m_dm)
        UI_CargarInventario();
    emit loadsChanged();
}

// m_shown holds positions in m_content.lines, which is how LineDoubleClicked gets from a screen
// row to its line. A row out of range leaves it empty.
void LoadFileConsole::CargarLineasCarga(int loadRow)
{
    m_shown.clear();
    m_loadRow = loadRow;
    if (loadRow >= 0 && loadRow < m_loads.size())
        m_shown = lineIndexesOf(m_loads.at(loadRow).NumCarga);
    emit linesChanged();
    emit loadsChanged();
}

// --- the service ------------------------------------------------------------------------

bool LoadFileConsole::ComprobarConexion()
{
    return m_machine && m_machineGuard && m_machine->IsAlive();
}

// One tick starts at most one file: it scans the folder, takes the oldest file that is due and
// turns the timer off. FinalizarFichero turns it on again when the file is finished.
void LoadFileConsole::TCargaAutoTimer()
{
    broadcast(true);
    connectionTimer(true);
    if (!m_settings.serviceMode) {
        setServiceTimer(false);
        return;
    }
    // A machine that has not connected yet is waited for at the next tick.
    if (!m_settings.simulate && !ComprobarConexion()) {
        LogWrite(QStringLiteral(": LOAD FILE: service waiting for the machine"));
        return;
    }
    // Must be cleared before the scan, because BuscarFicherosCarga returns early in service mode
    // while a run counts as active.
    m_runActive = false;
    // The log is written from m_content, so it has to come before the tables are cleared.
    EscribirLogTratamiento();
    clearTables();
    BuscarFicherosCarga();
    // One bad file anywhere in the folder stops the service, even when good files stand beside it.
    // A stock problem can be known already, since the scan reads the chosen file and, with the
    // stock check on, checks its loads.
    for (const ConsoleFile& f : m_files) {
        if (!f.Icorrect || f.IInvenerror != 0) {
            QString text = f.Icorrect ? txt("ERR_FICHERO_INVENTARIO", "FICHERO CON PROBLEMAS DE INVENTARIO")
                                      : txt("ERR_FICHERO_INCORRECTO", "FICHERO DE CARGAS INCORRECTO");
            text += QStringLiteral(": ") + f.NomFic;
            if (!f.reason.isEmpty())
                text += QStringLiteral(" (") + f.reason + QLatin1Char(')');
            stopService(text);
            return;
        }
    }
    int take = -1;
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        // The list is sorted by date, so the first file that fits is the oldest one due.
        if (!m_files.at(i).allLoaded && !m_files.at(i).passedOver) {
            take = int(i);
            break;
        }
    }
    if (take < 0)
        return;
    // The timer goes off before the machine is waited for: that wait runs the event loop, and
    // another tick in it would clear the tables and start a file of its own.
    setServiceTimer(false);
    SetEstadoServicio(2);
    if (!readFileRow(take)) {
        stopService(txt("ERR_FICHERO_INCORRECTO", "FICHERO DE CARGAS INCORRECTO") + QStringLiteral(": ")
                    + m_files.value(take).NomFic);
        return;
    }
    if (m_machine && m_machineGuard && !m_settings.simulate) {
        if (!waitMachine([this] { return m_machine->Mode() <= dm_started; }, true))
            return;
    }
    IniciarCargaFichero();
}

void LoadFileConsole::LeerInfoDispensador()
{
    // Reset first, so a machine that does not answer counts as version 0. SiguienteCarga then
    // waits for it without asking for its status, which it does from version 2 on.
    m_vuPC = 0;
    if (!m_machine || !m_machineGuard)
        return;
    TDispenser::MachineInfo info;
    // The C locale makes "2.5" read as 2.5 on a PC whose decimal sign is a comma. Text that is no
    // number gives 0.
    if (m_machine->GetINFO(info))
        m_vuPC = QLocale::c().toDouble(info.ver_uPc.trimmed());
    m_machine->vuPC = m_vuPC;
}

// The common start for the service and for the operator's command. It works on the file already
// held in m_content and does nothing when none is.
void LoadFileConsole::IniciarCargaFichero()
{
    m_settings.country = ConsoleSettings::read().country;
    if (m_content.lines.isEmpty())
        return;
    SetEstadoServicio(2);
    // With 0 loads started, SiguienteCarga treats the next one as the first: the machine must be
    // idle at once and is not given time to become so.
    m_started = 0;
    if (!m_settings.simulate)
        LeerInfoDispensador();
    ComprobarMaquinaLista();
    broadcast(false);
}

// A run is declared only after the checks have passed, so a refused start leaves m_runActive and
// the generation unchanged.
bool LoadFileConsole::ComprobarMaquinaLista()
{
    if (!m_settings.simulate) {
        if (!ComprobarConexion()) {
            stopService(txt("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
            return false;
        }
        if (!ComprobarMaquinaEnEspera(true))
            return false;
        QString version;
        if (m_machine->Getversion(version))
            m_machine->setSoftVersion(QLocale::c().toDouble(version.trimmed()));
    }
    m_simRunning = m_settings.simulate;
    m_runActive = true;
    // The new number makes calls still queued from an earlier run drop out. It must be raised
    // before SiguienteCarga, which takes its copy at the start.
    ++m_runGeneration;
    // Begins at the top even for a file filled in part; SiguienteCarga steps over the loads that
    // are done.
    m_loadRow = 0;
    SiguienteCarga();
    return true;
}

bool LoadFileConsole::ComprobarMaquinaEnEspera(bool beforeFirstLoad)
{
    if (!m_machine || !m_machineGuard)
        return false;
    // When the machine does not answer the status request, the last mode it reported is used.
    const auto status = [this] {
        enum_DispenserMode s = dm_init;
        if (!m_machine->Getstatus(s))
            s = m_machine->Mode();
        return s;
    };
    // Before the first load a machine that is not idle is an error at once. Between loads it has
    // just finished one, so it is given up to machineWaitMs to become idle again.
    if (beforeFirstLoad) {
        if (status() != dm_init) {
            stopService(txt("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
            return false;
        }
        return true;
    }
    return waitMachine([&] { return status() == dm_init; }, false);
}

// Steps over the loads that may not be filled, sends the next one to the machine line by line and
// returns; the machine's events then carry it on. FinCarga calls it again for the row after.
void LoadFileConsole::SiguienteCarga()
{
    for (;;) {
        if (m_settings.simulate && !m_simRunning)
            return;
        // Running past the last row is how a file ends, also when none of its loads could be
        // filled.
        if (m_loadRow < 0 || m_loadRow >= m_loads.size()) {
            FinalizarFichero();
            return;
        }
        EscribirLogTratamiento();
        if (loadFillable(m_loads.at(m_loadRow)))
            break;
        ++m_loadRow;
    }
    const quint64 generation = m_runGeneration;
    // A copy, not a reference: the waits below let events run, and these may rebuild or clear
    // m_loads.
    const ConsoleLoad load = m_loads.at(m_loadRow);
    CargarLineasCarga(m_loadRow);
    connectionTimer(false);
    if (!m_settings.simulate) {
        if (!m_machine || !m_machineGuard) {
            stopService(txt("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
            return;
        }
        // The pills counted from scanned packs belong to one load and are saved with it, so the
        // count starts empty for each load sent to the machine.
        m_used.emptyDataSet();
        emit usedPillsChanged();
        LeerInfoDispensador();
        if (!waitMachine([this] { return m_machine->Mode() == dm_init; }, m_vuPC >= 2))
            return;
        QString version;
        if (m_machine->Getversion(version))
            m_machine->setSoftVersion(QLocale::c().toDouble(version.trimmed()));
        if (!ComprobarMaquinaEnEspera(m_started == 0))
            return;
        // Questions to the machine can let events in, so a cancel may have come since the
        // generation was copied. Nothing must be started for that old run.
        if (generation != m_runGeneration)
            return;
        hookMachine();
        m_machine->Start(load.RefPaciente, load.Nombre, QString(), QString(), load.Fcarga, QString(),
                         QStringLiteral("0"), QStringLiteral("0"));
    }
    // EnviarCargaMaquina
    if (m_machine && m_machineGuard)
        m_machine->NumMedicar = 0;
    // Lines go out chargeGapMs apart, with events running in the gap; a cancel there keeps the
    // remaining lines from being sent.
    for (int index : lineIndexesOf(load.NumCarga)) {
        pause(chargeGapMs);
        if (generation != m_runGeneration)
            return;
        const PendingLoadLine& p = m_content.lines.at(index);
        // Six fields split by "|": code, name, description, a fixed 0, the portion taken from the
        // name, and the counts. The first three pass through chargeField so that a stray "|"
        // cannot shift the fields after it; the counts go out as they are.
        const QString text = chargeField(p.IdMedicamento) + QLatin1Char('|') + chargeField(p.ProductName)
            + QLatin1Char('|') + chargeField(p.Descripcion) + QStringLiteral("|0|")
            + ConvertirFraccionDosis(p.ProductName).ratioText() + QLatin1Char('|') + p.Posologia;
        if (!m_settings.simulate && m_machine && m_machineGuard)
            m_machine->InitCargaStringV2(text);
    }
    // NumMedicar was set to 0 before the first line, so it is read here, once the lines are out,
    // and not earlier.
    if (!m_settings.simulate && m_machine && m_machineGuard)
        m_machine->SendINIT(QString::number(m_machine->NumMedicar));
    // From here on cancel and close events count. Until now they were ignored, so a late event of
    // the load before cannot end this one.
    m_loadInProgress = true;

    // The last scanned pack is forgotten, so pills of this load are not counted under a pack of
    // the one before.
    m_gtinIdMedicamento.clear();
    m_gtinLote.clear();
    m_gtinCaducidad.clear();
    m_gtinNserie.clear();
    ++m_started;
    SetEstadoCarga(1);
    m_completed = 0;
    selectCurrentLine(lineIndexOf(load.NumCarga, 0));
    // The simulation runs through all the lines of the load inside this call, then reports the
    // close as the machine would.
    if (m_settings.simulate)
        SimularCarga();
}

// --- machine events -------------------------------------------------------------------------

void LoadFileConsole::DispenserChangeState(const TArrayPastillas&, int, int current, enum_DispenserMode mode,
                                           const QString&)
{
    // Three modes matter here: a cancel ends the load, a pill dropped is counted under the scanned
    // pack, and a finished line is marked before the next is selected. Other modes pass by without
    // effect.
    if (mode == dm_cancel) {
        if (!m_loadInProgress)
            return;
        // Cleared before the machine is told to cancel, so a second cancel event raised by that
        // call returns at once.
        m_loadInProgress = false;
        // Stops a wait or a queued step of this run that has not come to its turn yet.
        ++m_runGeneration;
        MarcarCargaCancelada();
        if (m_machine && m_machineGuard) {
            m_machine->Cancel();
            m_machine->DosisClear();
        }
        if (m_loadRow >= 0 && m_loadRow < m_loads.size())
            selectCurrentLine(lineIndexOf(m_loads.at(m_loadRow).NumCarga, 0));
        SetEstadoCarga(2);
        broadcast(true);
        connectionTimer(true);
        // No text, so the service stops without a message: the cancel came from the machine. The
        // operator has to start it again.
        stopService(QString());
        if (hooks.usedPillsPanel)
            hooks.usedPillsPanel(false);
        emit loadsChanged();
        emit linesChanged();
    } else if (mode == dm_Charging && current > 0) {
        // UI_GuardarPastillasCargadas
        if (!EsEjecutablePrincipal() || !preferenceOn(QStringLiteral("iCapLoteScan")) || m_gtinIdMedicamento.isEmpty())
            return;
        // Pills are counted by ordered medicine, scanned medicine, lot, expiry, serial number and
        // portion. Three pills from one pack give one row with Cantidad 3; a pill from another lot
        // starts a row of its own with 1.
        const QVariantList key{m_curIdMedicamento, m_gtinIdMedicamento, m_gtinLote, m_gtinCaducidad, m_gtinNserie,
                               m_curPorcion.toDouble()};
        const int row = m_used.locate(QStringLiteral("IDMedicamento;IDMedicamentoR;Lote;Caducidad;Nserie;Porcion"), key);
        if (row >= 0) {
            m_used.setValue(row, QStringLiteral("Cantidad"), m_used.value(row, QStringLiteral("Cantidad")).toInt() + 1);
        } else {
            m_used.append({{QStringLiteral("IdMedicamento"), m_curIdMedicamento},
                           {QStringLiteral("IDMedicamentoR"), m_gtinIdMedicamento},
                           {QStringLiteral("Lote"), m_gtinLote},
                           {QStringLiteral("Caducidad"), m_gtinCaducidad},
                           {QStringLiteral("Nserie"), m_gtinNserie},
                           {QStringLiteral("Porcion"), m_curPorcion.toDouble()},
                           {QStringLiteral("Cantidad"), 1}});
        }
        if (hooks.usedPillsPanel && m_used.rowCount() > 0)
            hooks.usedPillsPanel(true);
        emit usedPillsChanged();
    } else if (mode == dm_Charged) {
        // The line is done, so its pack no longer counts: with m_gtinIdMedicamento empty, pills
        // are not counted until the next scan is accepted.
        m_gtinIdMedicamento.clear();
        m_gtinLote.clear();
        m_gtinCaducidad.clear();
        m_gtinNserie.clear();
        ++m_completed;
        if (!m_loadInProgress || m_currentLine < 0 || m_currentLine >= m_content.lines.size())
            return;
        m_content.lines[m_currentLine].ICarga = true;
        const QList<int> lines = lineIndexesOf(m_content.lines.at(m_currentLine).NumCarga);
        const int at = int(lines.indexOf(m_currentLine));
        // Moves on within the same load: with lines {4, 5, 6} and 5 just finished, 6 becomes
        // current; after 6 it is -1, and no line waits any more.
        selectCurrentLine(lines.value(at + 1, -1));
        emit linesChanged();
    }
}

// Checks in turn that there is a database, that the medicine is the one the current line waits
// for, that the code fits it, and, with lots in use, that the patient owns the pack. Once the
// machine is known to be there, each way out gives it one answer.
void LoadFileConsole::DispenserValBarcode(const QString& idMedicamento, const QString& code)
{
    if (!m_machine || !m_machineGuard)
        return;
    const bool full = EsEjecutablePrincipal();
    if (full && preferenceOn(QStringLiteral("iCapLoteScan")) && hooks.usedPillsPanel)
        hooks.usedPillsPanel(true);
    // Used on refusals, so that later pills are not counted under a refused pack or the one before
    // it.
    const auto clearPack = [this] {
        m_gtinIdMedicamento.clear();
        m_gtinLote.clear();
        m_gtinCaducidad.clear();
        m_gtinNserie.clear();
    };
    if (m_settings.dbExists == 0) {
        m_machine->ANS_ValBarcode(false, txt("ERR_GTIN_NO_DEFINIDO", "FUNCIONALIDAD NO IMPLEMENTADA"), 0);
        return;
    }
    const PendingLoadLine* line = m_currentLine >= 0 && m_currentLine < m_content.lines.size()
        ? &m_content.lines.at(m_currentLine)
        : nullptr;
    // With no line waiting, any pack is refused, just like one for another medicine.
    if (!line || idMedicamento.trimmed() != line->IdMedicamento.trimmed()) {
        clearPack();
        m_machine->ANS_ValBarcode(false, txt("ERR_GTIN_MEDICAMENTO_NO_ESPERADO", "EL MEDICAMENTO NO ES EL ESPERADO"), 0);
        return;
    }
    // ComprobarGtinMedicamento: the line's second code, else its national code.
    const QString expected = line->IDMedicamento_code.isEmpty() ? line->IdMedicamento : line->IDMedicamento_code;
    std::unique_ptr<CatalogoBaseDatos> catalogo;
    // With the database closed the catalogue stays null and the rules are passed on without one.
    // `reglas` holds a bare pointer, so `catalogo` has to live until the verification has
    // returned.
    if (m_dm && m_dm->isOpen(DatabaseKind::Main))
        catalogo = std::make_unique<CatalogoBaseDatos>(m_dm->mainDb());
    PackRules reglas;
    reglas.pais = PaisDeTexto(m_settings.country);
    reglas.catalogo = catalogo.get();
    reglas.edicionCompleta = full;
    reglas.grupoDeGrupos = preferenceOn(QStringLiteral("IGrupoHomogeneo"));
    PackVerification v;
    try {
        v = VerificarCodigoMedicamento(expected, code, reglas);
    } catch (const DatabaseError& e) {
        // A database error counts as a refusal, and the operator sees its text at the machine.
        v.correcto = false;
        v.mensaje = e.text();
    }
    // Kept before the verdict is looked at, because the stock question below needs them. Refusals
    // clear them again; a forced pack keeps them, so its pills are counted under what was scanned.
    m_gtinIdMedicamento = v.codigoNacional;
    m_gtinLote = v.lote;
    m_gtinCaducidad = v.caducidad;
    m_gtinNserie = v.serie;
    const QString correct = txt("ERR_GTIN_MEDICAMENTO_CORRECTO", "MEDICAMENTO CORRECTO");
    if (v.correcto) {
        if (m_settings.lotCadu && full && !m_gtinIdMedicamento.isEmpty()) {
            // Good for one scan: it is lowered as it is used. Here it skips the question whether
            // the patient owns the pack; further down it lets a pack through that failed the
            // verification.
            if (forceScannedPack) {
                forceScannedPack = false;
                m_machine->ANS_ValBarcode(true, correct, 0);
                return;
            }
            const ConsoleLoad* load = m_loadRow >= 0 && m_loadRow < m_loads.size() ? &m_loads.at(m_loadRow) : nullptr;
            const int idPaciente = load ? patientOf(load->RefPaciente) : 0;
            if (idPaciente > 0 && m_dm
                && !ExisteNSerieInventario(m_dm->mainDb(), idPaciente, m_gtinIdMedicamento, m_gtinNserie)) {
                clearPack();
                m_machine->ANS_ValBarcode(false,
                                          txt("ERR_GTIN_MEDICAMENTO_NO_PACIENTE",
                                              "EL PACIENTE NO DISPONE DE ESTE MEDICAMENTO EN SU INVENTARIO"),
                                          0);
                return;
            }
        }
        m_machine->ANS_ValBarcode(true, v.mensaje, 0);
        return;
    }
    if (forceScannedPack) {
        forceScannedPack = false;
        m_machine->ANS_ValBarcode(true, correct, 0);
        return;
    }
    clearPack();
    m_machine->ANS_ValBarcode(false, v.mensaje, 0);
}

// Says yes to the machine without any check and leaves the m_gtin fields alone. After a refusal
// these are empty, so the pills that follow are not counted as used.
void LoadFileConsole::AcceptScannedPack()
{
    if (m_machine && m_machineGuard)
        m_machine->ANS_ValBarcode(true, QString(), 0);
}

// The numbered log texts tell how far a close event got: 0 on arrival, 1 with a load in progress,
// 2 with the run active too. Only the last leads on to FinCarga.
void LoadFileConsole::DispenserClose()
{
    if (EsModoTodo())
        LogWrite(QStringLiteral(": LOAD FILE : Fin de la Carga (0)"));
    // The close that follows a cancel finds the flag already down, so a cancelled load is not
    // marked as filled.
    if (!m_loadInProgress)
        return;
    if (EsModoTodo())
        LogWrite(QStringLiteral(": LOAD FILE : Fin de la Carga (1)"));
    if (!m_runActive)
        return;
    if (EsModoTodo())
        LogWrite(QStringLiteral(": LOAD FILE : Fin de la Carga (2)"));
    // Lowered at once, so a second close event for the same load does nothing.
    m_loadInProgress = false;
    // Finished from the event loop, not inside the machine's close event:
    // the save asks the machine for humidity and temperature.
    const quint64 generation = m_runGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_runGeneration && m_runActive)
            FinCarga();
    });
}

// Ends one filled load in a fixed order: mark it, write the file, save it to the database, print,
// take the photo, then go on to the next row. The file comes first, so a failure in a later step
// cannot make the load look unfilled.
void LoadFileConsole::FinCarga()
{
    SetEstadoCarga(3);
    if (!m_settings.simulate && m_machine && m_machineGuard)
        m_machine->Close();
    if (m_loadRow < 0 || m_loadRow >= m_loads.size())
        return;
    ConsoleLoad& load = m_loads[m_loadRow];
    load.Icarga = true;
    const bool full = EsEjecutablePrincipal();
    // The settings decide unless the full edition has a correct load: then saving and printing are
    // on regardless, and the photo depends on iCapWEBCam. A photo also needs a load that was
    // really saved.
    bool save = m_settings.saveToDb;
    bool print = m_settings.printLabels;
    bool photo = m_settings.saveToDb && m_settings.webcam;
    if (load.Icorrect) {
        for (int i : lineIndexesOf(load.NumCarga)) {
            PendingLoadLine& p = m_content.lines[i];
            // The close counts for the whole load: lines for which no finished event came are
            // marked filled as well.
            p.ICarga = true;
            p.EstadoCarga = QStringLiteral("1");
            p.Selected = false;
        }
        for (LabelLoadLine& l : m_content.labels)
            if (l.NumCarga == load.NumCarga)
                l.ICarga = true;
        load.EstadoCarga = QStringLiteral("1");
        load.Selected = false;
        if (full) {
            save = true;
            print = true;
            photo = preferenceOn(QStringLiteral("iCapWEBCam"));
        }
    }
    emit loadsChanged();
    emit linesChanged();
    // The results go to the file at once: a load filled is never filled
    // again, whatever happens before the file is finished.
    if (!m_filePath.isEmpty())
        writeResults(m_filePath);
    // `load` refers into m_loads, and saving can let events run that change that list. The steps
    // below use this copy or look the row up again.
    const int numCarga = load.NumCarga;
    int idRecarga = 0;
    if (save)
        idRecarga = GuardarCargaComoRecarga(numCarga);
    // Id 0 means not saved, by choice or by failure; the labels then come from the file's own
    // label lines. A saved load is printed from the database.
    if (print) {
        if (idRecarga == 0)
            ImprimirEtiquetasCargaFichero(numCarga);
        else
            printSavedLoad(idRecarga);
    }
    if (photo && idRecarga > 0 && hooks.capturePhoto) {
        QCoreApplication::processEvents();
        const int idPaciente = patientOf(m_loads.value(m_loadRow).RefPaciente);
        hooks.capturePhoto(idPaciente, idRecarga);
    }
    if (hooks.usedPillsPanel)
        hooks.usedPillsPanel(false);
    // Raised only now, since the printing and the photo above still look up the finished load by
    // m_loadRow.
    ++m_loadRow;
    // The next load starts from the event loop, not from inside the
    // machine's close event.
    const quint64 generation = m_runGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_runGeneration && m_runActive)
            SiguienteCarga();
    });
}

// Sets state "2" but leaves ICarga alone. Of four lines cancelled after two, all four get state
// "2", the first two stay marked filled and the other two stay pending. Nothing is written to disk
// here; finishIfLoaded does that.
void LoadFileConsole::MarcarCargaCancelada()
{
    if (m_loadRow < 0 || m_loadRow >= m_loads.size())
        return;
    ConsoleLoad& load = m_loads[m_loadRow];
    if (!load.Icorrect)
        return;
    for (int i : lineIndexesOf(load.NumCarga))
        m_content.lines[i].EstadoCarga = QStringLiteral("2");
    load.EstadoCarga = QStringLiteral("2");
    emit loadsChanged();
    emit linesChanged();
}

bool LoadFileConsole::HayLineasPendientes() const
{
    for (const PendingLoadLine& p : m_content.lines)
        if (!p.ICarga)
            return true;
    return false;
}

// A console without lines has nothing pending either, so emptiness is ruled out first; otherwise
// it would count as a finished file.
bool LoadFileConsole::ui_ficFinalizado() const
{
    return !m_content.lines.isEmpty() && !HayLineasPendientes();
}

// A file that cannot be written stops the service, because a load filled but not recorded there
// would look unfilled at the next read.
void LoadFileConsole::writeResults(const QString& path)
{
    LoadFileLineCipher& cipher = m_cipher ? *m_cipher : defaultLoadFileLineCipher();
    try {
        GuardarResultadoCargas(path, m_content, fileSettings(), cipher);
    } catch (const LoadFileError& e) {
        stopService(txt("ERR_GUARDAR_RESULTADOS", "NO SE HAN PODIDO GUARDAR LOS RESULTADOS DEL FICHERO") + QStringLiteral(": ")
                    + QFileInfo(path).fileName() + QStringLiteral(" (") + e.text() + QLatin1Char(')'));
    }
}

// To be called after writeResults: writing changes the file's size and time, and a stamp taken
// before it would make the file look changed, and so due again, at the next scan.
void LoadFileConsole::rememberPassedOver()
{
    const QFileInfo fi(m_filePath);
    if (!fi.exists())
        return;
    m_passedOver.insert(fi.fileName(), Stamp{fi.size(), fi.lastModified()});
}

// Settles the file in hand: deletes it when each line is filled and the settings say so, else
// writes the results back. The tables are left to the caller, which must not clear them before
// this call.
void LoadFileConsole::finishIfLoaded()
{
    if (m_content.lines.isEmpty() || m_filePath.isEmpty())
        return;
    EscribirLogTratamiento();
    const bool done = ui_ficFinalizado();
    bool deleted = false;
    if (done && m_settings.deleteLoaded) {
        QFile file(m_filePath);
        // A file that is already gone counts as deleted, so it is not created again by writing
        // results to its path.
        deleted = file.remove() || !file.exists();
        if (!deleted) {
            const QString text = QFileInfo(m_filePath).fileName() + QStringLiteral(" not deleted, error = ")
                + QString::number(int(file.error()));
            LogWrite(QStringLiteral(": LOAD FILE: ") + text);
            if (EsModoTodo() && hooks.showError)
                hooks.showError(text);
        }
    }
    if (!deleted) {
        // Kept: its lines marked as they are now, so a loaded line is never
        // loaded again; unfilled lines make the service pass it over until
        // the file changes.
        writeResults(m_filePath);
        if (!done)
            rememberPassedOver();
    }
    emit fileFinished(QFileInfo(m_filePath).fileName(), deleted);
}

// Reached when SiguienteCarga has run out of rows. In service mode the timer is started again and
// its next tick looks for another file; otherwise the next file is only shown and waits for the
// operator.
void LoadFileConsole::FinalizarFichero()
{
    finishIfLoaded();
    // Settings are read again between files, so a change of service mode takes effect here and not
    // in the middle of one.
    m_settings = ConsoleSettings::read();
    if (m_settings.serviceMode) {
        SetEstadoServicio(1);
        BuscarFicherosCarga();
        m_runActive = false;
        ++m_runGeneration;
        broadcast(true);
        connectionTimer(true);
        clearTables();
        setServiceTimer(true);
        SetEstadoServicio(1);
        emitAll();
        return;
    }
    m_runActive = false;
    ++m_runGeneration;
    QCoreApplication::processEvents();
    // Emptied before the scan, since BuscarFicherosCarga reads a file only into empty tables.
    clearTables();
    BuscarFicherosCarga();
    emitAll();
}

void LoadFileConsole::EscribirLogTratamiento()
{
    if (!m_settings.treatmentLog || m_content.lines.isEmpty())
        return;
    // completeBaseName drops the last suffix only: "day1.txt" is logged as "day1.log" and
    // "a.b.txt" as "a.b.log".
    const QString base = QFileInfo(m_content.fileName.isEmpty() ? m_filePath : m_content.fileName).completeBaseName();
    QDir().mkpath(m_settings.logFolder);
    const QString path = QDir(m_settings.logFolder).filePath(base + QStringLiteral(".log"));
    LoadFileLineCipher& cipher = m_cipher ? *m_cipher : defaultLoadFileLineCipher();
    // Tried twice. A log that still cannot be written is noted and left at that, so it does not
    // stop the filling, unlike a failed writeResults.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            GuardarResultadoCargas(path, m_content, fileSettings(), cipher);
            return;
        } catch (const LoadFileError& e) {
            LogWrite(QStringLiteral(": LOAD FILE: treatment log: ") + e.text());
        }
    }
}

// Takes a load out of memory and out of the file at once. Machine lines and label lines go
// together, or the labels of a removed load would stay behind in the file.
void LoadFileConsole::BorrarCarga(int loadRow)
{
    if (loadRow < 0 || loadRow >= m_loads.size())
        return;
    const int numCarga = m_loads.at(loadRow).NumCarga;
    m_content.lines.removeIf([numCarga](const PendingLoadLine& p) { return p.NumCarga == numCarga; });
    m_content.labels.removeIf([numCarga](const LabelLoadLine& l) { return l.NumCarga == numCarga; });
    m_loads.removeAt(loadRow);
    m_shown.clear();
    // The choice stays on the same row, which is now the next load, or falls back to the last: of
    // three loads, removing row 2 chooses row 1, and removing the only load chooses none.
    m_loadRow = m_loads.isEmpty() ? -1 : std::min(loadRow, int(m_loads.size()) - 1);
    EscribirLogTratamiento();
    if (!m_filePath.isEmpty()) {
        if (m_content.lines.isEmpty()) {
            // Nothing of the file is left to load.
            QFile::remove(m_filePath);
        } else {
            writeResults(m_filePath);
        }
    }
    if (m_loadRow >= 0)
        CargarLineasCarga(m_loadRow);
    emitAll();
}

// Plays the machine's part: marks the lines one by one, simulationStepMs apart, and then calls
// DispenserClose. The load therefore ends on the same path as a real one, with FinCarga writing
// the results.
void LoadFileConsole::SimularCarga()
{
    if (m_loadRow < 0 || m_loadRow >= m_loads.size())
        return;
    const quint64 generation = m_runGeneration;
    const QList<int> lines = lineIndexesOf(m_loads.at(m_loadRow).NumCarga);
    for (int index : lines) {
        if (!m_simRunning || generation != m_runGeneration)
            return;
        QCoreApplication::processEvents();
        pause(simulationStepMs);
        QCoreApplication::processEvents();
        // Checked again after the pause, because a cancel can come while events run; the line must
        // not be marked filled then.
        if (!m_simRunning || generation != m_runGeneration)
            return;
        m_content.lines[index].ICarga = true;
        selectCurrentLine(index);
        emit linesChanged();
    }
    // A simulation that was cancelled reports no close, so its load is not finished as filled.
    if (m_simRunning && generation == m_runGeneration)
        DispenserClose();
}

// --- commands ----------------------------------------------------------------------------

void LoadFileConsole::MenuCargaNuevaClick()
{
    // No confirm hook counts as "no": without someone to ask, the command does nothing. The other
    // commands that ask follow the same rule.
    if (!hooks.confirm
        || !hooks.confirm(txt("QST_CARGAR_FICHERO_CARGAS", "¿ESTAS SEGURO QUERER CARGAR UN NUEVO FICHERO DE CARGAS?")))
        return;
    EscribirLogTratamiento();
    const bool full = EsEjecutablePrincipal();
    const QString chosen = hooks.chooseFile ? hooks.chooseFile(m_settings.loadFolder, full) : QString();
    if (chosen.isEmpty())
        return;
    // Outside the full edition the file is read where it lies, becomes the only row of the list,
    // and the service is stopped; the operator starts the filling by hand.
    if (!full) {
        const QFileInfo fi(chosen);
        ConsoleFile f;
        f.NomFic = fi.fileName();
        f.DateFic = fi.birthTime().isValid() ? fi.birthTime() : fi.lastModified();
        const Judgement j = judgeFile(chosen);
        f.Icorrect = j.correct;
        f.reason = j.reason;
        f.allLoaded = j.allLoaded;
        m_files = {f};
        m_fileRow = 0;
        emit filesChanged();
        LeerFichero(chosen);
        setServiceTimer(false);
        SetEstadoServicio(3);
        return;
    }
    // Full edition: the file goes into the load folder and the service takes it.
    QDir().mkpath(m_settings.loadFolder);
    const QString target = pathOf(QFileInfo(chosen).fileName());
    // Compared as absolute paths: when the chosen file already lies in the load folder, removing
    // the target would delete the very file that was chosen.
    if (QFileInfo(chosen).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        // QFile::copy does not overwrite, so an older file of that name has to go first.
        QFile::remove(target);
        if (!QFile::copy(chosen, target)) {
            if (hooks.showError)
                hooks.showError(txt("ERR_COPIAR_FICHERO", "NO SE HA PODIDO COPIAR EL FICHERO") + QStringLiteral(": ")
                                + QFileInfo(chosen).fileName());
            return;
        }
    }
    // The operator picked this file on purpose, so an earlier decision to pass over its name no
    // longer counts.
    m_passedOver.remove(QFileInfo(target).fileName());
    BuscarFicherosCarga();
    if (!m_serviceTimer->isActive()) {
        setServiceTimer(true);
        SetEstadoServicio(1);
    }
}

void LoadFileConsole::EliminarFichero(int fileRow)
{
    if (fileRow < 0 || fileRow >= m_files.size())
        return;
    const QString name = m_files.at(fileRow).NomFic;
    // Only the file now held in the tables needs a confirmation, since its loads go with it;
    // another file of the list is deleted without a question.
    const bool shown = QFileInfo(m_filePath).fileName() == name;
    if (shown
        && (!hooks.confirm
            || !hooks.confirm(txt("QST_BORRAR_FICHERO_CARGAS", "¿ESTAS SEGURO de QUERER ELIMINAR LAS CARGAS ACTUALES?"))))
        return;
    QFile::remove(pathOf(name));
    if (shown) {
        clearTables();
        broadcast(true);
        connectionTimer(true);
    }
    m_files.removeAt(fileRow);
    // A new file that comes later under the same name must not inherit the old one's entry.
    m_passedOver.remove(name);
    BuscarFicherosCarga();
    emitAll();
}

void LoadFileConsole::BuscarCargasDisponibles()
{
    EscribirLogTratamiento();
    // Emptied first, so that the scan reads the chosen file anew.
    clearTables();
    BuscarFicherosCarga();
    emitAll();
}

void LoadFileConsole::MenuIniciarClick()
{
    if (m_content.lines.isEmpty())
        return;
    // The operator starts this file by hand: it is no longer passed over.
    m_passedOver.remove(QFileInfo(m_filePath).fileName());
    IniciarCargaFichero();
}

// The flag goes down and the generation up before the machine is told to cancel, so the events
// this raises find nothing to do. The loads are marked cancelled before finishIfLoaded, which
// writes that state to the file and, with lines still pending, has the service pass the file over.
void LoadFileConsole::MenuCancelarClick()
{
    if (!hooks.confirm || !hooks.confirm(txt("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
        return;
    connectionTimer(true);
    broadcast(true);
    m_loadInProgress = false;
    ++m_runGeneration;
    if (!m_settings.simulate && m_machine && m_machineGuard)
        m_machine->Cancel();
    MarcarCargaCancelada();
    setServiceTimer(false);
    finishIfLoaded();
    m_runActive = false;
    SetEstadoServicio(3);
    m_simRunning = false;
    SetEstadoCarga(2);
    emitAll();
}

void LoadFileConsole::ServicioIniciarClick()
{
    if (!m_loadInProgress) {
        // A file left over from ServicioPararClick is settled here, before its tables are cleared.
        // This call may add the file to m_passedOver, so that list has to be emptied after it and
        // not before.
        finishIfLoaded();
        clearTables();
    }
    // The operator asks for everything again: files passed over are taken.
    m_passedOver.clear();
    setServiceTimer(true);
    SetEstadoServicio(1);
    emitAll();
}

void LoadFileConsole::ServicioPararClick()
{
    setServiceTimer(false);
    SetEstadoServicio(3);
    // The service is stopped whatever the operator answers next; the question is only about the
    // load in hand. A "no" lets that load go on.
    if (!m_loadInProgress)
        return;
    if (!hooks.confirm || !hooks.confirm(txt("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
        return;
    connectionTimer(true);
    broadcast(true);
    // The load is marked cancelled in memory only. Its file is written later, by
    // ServicioIniciarClick or when the console is closed.
    m_loadInProgress = false;
    ++m_runGeneration;
    MarcarCargaCancelada();
    if (!m_settings.simulate && m_machine && m_machineGuard)
        m_machine->Cancel();
    m_runActive = false;
    m_simRunning = false;
    SetEstadoCarga(2);
}

// False means that the operator chose to keep the load going, and the caller must then leave the
// console open.
bool LoadFileConsole::closeConsole()
{
    if (m_loadInProgress) {
        if (!hooks.confirm || !hooks.confirm(txt("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
            return false;
        cancelLoadNow();
    }
    finishCurrentFile();
    return true;
}

// Cancels without asking, so the caller does that. m_runActive stays set and the file unwritten
// until finishCurrentFile.
void LoadFileConsole::cancelLoadNow()
{
    if (!m_loadInProgress)
        return;
    m_loadInProgress = false;
    ++m_runGeneration;
    if (!m_settings.simulate && m_machine && m_machineGuard)
        m_machine->Cancel();
    MarcarCargaCancelada();
    m_simRunning = false;
    SetEstadoCarga(2);
}

void LoadFileConsole::finishCurrentFile()
{
    finishIfLoaded();
    m_runActive = false;
    setServiceTimer(false);
    clearTables();
    emitAll();
}

void LoadFileConsole::FileClicked(int fileRow)
{
    // In service mode the service chooses the file, so a single click has no effect; a double
    // click, which asks first, does.
    if (m_settings.serviceMode || m_loadInProgress)
        return;
    EscribirLogTratamiento();
    readFileRow(fileRow);
}

void LoadFileConsole::FileDoubleClicked(int fileRow)
{
    if (m_loadInProgress)
        return;
    if (!hooks.confirm
        || !hooks.confirm(txt("QST_CARGAR_FICHERO_CARGAS", "¿ESTAS SEGURO QUERER CARGAR UN NUEVO FICHERO DE CARGAS?")))
        return;
    EscribirLogTratamiento();
    readFileRow(fileRow);
}

void LoadFileConsole::LoadClicked(int loadRow)
{
    // While a load runs, m_loadRow says which one it is. Changing it here would make FinCarga mark
    // and save another load.
    if (m_loadInProgress)
        return;
    CargarLineasCarga(loadRow);
}

void LoadFileConsole::LoadDoubleClicked(int loadRow)
{
    if (loadRow < 0 || loadRow >= m_loads.size() || m_loadInProgress)
        return;
    m_loadRow = loadRow;
    ConsoleLoad& l = m_loads[loadRow];
    // The obstacles are looked at in order: missing stock, unknown patient, incorrect load. Only a
    // load with none of them has its tick switched.
    if (l.IInvenerror == 2) {
        if (hooks.showError)
            hooks.showError(txt("ERR_FALTA_MEDICACION", "FALTAN MEDICAMENTOS"));
        return;
    }
    if (l.IInvenerror == 1) {
        if (hooks.showError)
            hooks.showError(txt("ERR_PACI_INEXISTENTE", "EL PACIENTE NO EXISTE EN LA BASE DE DATOS"));
        UI_CrearNuevoPaciente();
        return;
    }
    if (!l.Icorrect) {
        if (hooks.showWarning)
            hooks.showWarning(l.ErrText);
        return;
    }
    l.Selected = !l.Selected;
    // The tick is copied to the lines because the stock check looks at the lines, not at the load
    // row.
    for (int i : lineIndexesOf(l.NumCarga))
        m_content.lines[i].Selected = l.Selected;
    emit loadsChanged();
    emit linesChanged();
}

void LoadFileConsole::LineDoubleClicked(int shownRow)
{
    if (shownRow < 0 || shownRow >= m_shown.size())
        return;
    const PendingLoadLine& p = m_content.lines.at(m_shown.at(shownRow));
    if (!p.Icorrect) {
        if (hooks.showWarning)
            hooks.showWarning(p.ErrText);
        return;
    }
    if (p.IInvenerror == 2) {
        if (hooks.showError)
            hooks.showError(txt("ERR_FALTA_MEDICACION", "FALTAN MEDICAMENTOS"));
        // Stock may be edited when either the stored preference or the Preferences object allows
        // it; otherwise the operator is only told what is missing.
        if (!preferenceOn(QStringLiteral("iGestionarInventario")) && !(Preferences && Preferences->iGestionarInventario))
            return;
        const int idPaciente = patientOf(p.RefPaciente);
        if (idPaciente <= 0) {
            if (hooks.showError)
                hooks.showError(txt("ERR_PACI_INEXISTENTE", "EL PACIENTE NO EXISTE EN LA BASE DE DATOS"));
            return;
        }
        if (hooks.editStock)
            hooks.editStock(idPaciente, p.IdMedicamento.toInt());
        // The stock is added up again and the whole file judged anew, since what was entered for
        // this line can also change the result of other lines.
        UI_CargarInventario();
        CargarLineasCarga(m_loadRow);
        return;
    }
    if (p.IInvenerror == 1 && hooks.showError)
        hooks.showError(txt("ERR_PACI_INEXISTENTE", "EL PACIENTE NO EXISTE EN LA BASE DE DATOS"));
}

// Ticks loads that cannot be filled as well; loadFillable still keeps those back when the file is
// run.
void LoadFileConsole::CheckAll(bool on)
{
    for (ConsoleLoad& l : m_loads) {
        l.Selected = on;
        for (int i : lineIndexesOf(l.NumCarga))
            m_content.lines[i].Selected = on;
    }
    emit loadsChanged();
    emit linesChanged();
}

void LoadFileConsole::BorrarCargaClick(int loadRow)
{
    // A filled load cannot be removed: its lines in the file carry the mark that it was filled.
    if (loadRow < 0 || loadRow >= m_loads.size() || m_loads.at(loadRow).Icarga || m_loadInProgress)
        return;
    if (!hooks.confirm
        || !hooks.confirm(txt("QST_BORRAR_CARGA", "¿ESTAS SEGURO DE QUERER ELIMINAR LA CARGA SELECCIONADA?")))
        return;
    BorrarCarga(loadRow);
}

// --- patients and stock -----------------------------------------------------------------

int LoadFileConsole::patientOf(const QString& refPaciente, QString* dbReference)
{
    if (!m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return 0;
    // 0 stands for an unknown patient, a closed database and a failed query alike; callers cannot
    // tell them apart. `dbReference` is written only when a patient is found.
    try {
        const std::optional<PacienteCarga> p = BuscarPacienteCarga(m_dm->mainDb(), refPaciente);
        if (!p)
            return 0;
        if (dbReference)
            *dbReference = p->refPaciente;
        return p->idPaciente;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
        return 0;
    }
}

// Falls back to the file's own reference when no patient is found, and the save then creates the
// patient with it.
QString LoadFileConsole::UI_GetReferencia(const QString& refPaciente)
{
    QString found;
    if (patientOf(refPaciente, &found) > 0)
        return found;
    return refPaciente;
}

// Works in three steps: an entry of 0 for each patient and medicine of the file, then the stock
// added to it, then UI_ValidarInventario to compare it with what the loads need.
void LoadFileConsole::UI_CargarInventario()
{
    m_stock.clear();
    if (!m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return;
    QSqlDatabase db = m_dm->mainDb();
    const bool full = EsEjecutablePrincipal();
    try {
        for (ConsoleLoad& l : m_loads) {
            const int idPaciente = patientOf(l.RefPaciente);
            if (idPaciente <= 0) {
                // 1 marks an unknown patient. The file gets the mark too, which makes the service
                // stop on it at a tick.
                l.IInvenerror = 1;
                setServiceTimer(false);
                if (m_fileRow >= 0 && m_fileRow < m_files.size())
                    m_files[m_fileRow].IInvenerror = 1;
                continue;
            }
            for (int i : lineIndexesOf(l.NumCarga)) {
                const auto key = std::make_pair(idPaciente, m_content.lines.at(i).IdMedicamento.toInt());
                // emplace leaves an existing entry alone, so two loads of one patient with the
                // same medicine share one amount.
                m_stock.emplace(key, 0.0);
            }
        }
        std::map<int, std::vector<FilaStockCarga>> rows;
        // Which stock counts for which medicine is asked once per pair.
        std::map<std::pair<int, int>, bool> counts;
        for (auto& [key, cantidad] : m_stock) {
            // A patient's stock is fetched once and used again for the patient's other medicines.
            auto it = rows.find(key.first);
            if (it == rows.end())
                it = rows.emplace(key.first, StockPaciente(db, key.first)).first;
            for (const FilaStockCarga& r : it->second) {
                const auto pair = std::make_pair(key.second, r.idMedicamento);
                auto known = counts.find(pair);
                if (known == counts.end())
                    known = counts.emplace(pair, ConsultarAgrupacionMedicamento(db, QString::number(key.second),
                                                                               QString::number(r.idMedicamento), full))
                                .first;
                // Stock of another medicine counts when the pair is accepted: if 101 may serve for
                // 100, stocks of 20 and 10 give 30 for medicine 100.
                if (known->second)
                    cantidad += r.cantidadRestante;
            }
        }
    } catch (const DatabaseError& e) {
        // The check still goes on with what was added up so far, so a line whose stock could not
        // be read comes out as short.
        LogWrite(QStringLiteral(": LOAD FILE: stock check: ") + e.text());
    }
    UI_ValidarInventario();
    emit filesChanged();
    emit loadsChanged();
}

void LoadFileConsole::UI_ValidarInventario()
{
    for (ConsoleLoad& l : m_loads) {
        const int idPaciente = patientOf(l.RefPaciente);
        bool inOrder = true;
        if (idPaciente > 0) {
            for (int i : lineIndexesOf(l.NumCarga)) {
                PendingLoadLine& p = m_content.lines[i];
                // A line already filled or not ticked takes nothing from the stock and keeps its
                // earlier result.
                if (p.ICarga || !p.Selected)
                    continue;
                // Pills times portion: counts that add up to 14 with a portion of one half need 7
                // from stock.
                const Fraction need = Fraction(sumCounts(p.Posologia)) * ConvertirFraccionDosis(p.ProductName);
                const auto it = m_stock.find(std::make_pair(idPaciente, p.IdMedicamento.toInt()));
                if (it != m_stock.end() && double(std::llround(it->second)) >= need.toDouble()) {
                    // Taken off at once, so later lines see only what is left: with 10 in stock, a
                    // first need of 7 leaves 3, and a second need of 7 is marked as missing.
                    it->second -= need.toDouble();
                    p.IInvenerror = 0;
                } else {
                    p.IInvenerror = 2;
                    inOrder = false;
                }
            }
        }
        // An unknown patient outweighs the stock result, so a 1 stays until UI_CrearNuevoPaciente
        // clears it.
        if (l.IInvenerror != 1)
            l.IInvenerror = inOrder ? 0 : 2;
        if (!inOrder) {
            setServiceTimer(false);
            if (m_fileRow >= 0 && m_fileRow < m_files.size())
                m_files[m_fileRow].IInvenerror = 1;
        }
    }
    emit linesChanged();
}

void LoadFileConsole::UI_CrearNuevoPaciente()
{
    if (m_loadRow < 0 || m_loadRow >= m_loads.size() || !m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return;
    if (!hooks.confirm || !hooks.confirm(txt("QST_CREAR_PACIENTE", "¿QUIERES CREAR UN NUEVO PACIENTE?")))
        return;
    ConsoleLoad& l = m_loads[m_loadRow];
    DatosPacienteCarga d;
    d.refPaciente = l.RefPaciente;
    d.nombre = l.Nombre;
    d.numeroUltimaCarga = 1;
    d.iconInven = 1;
    d.leaveReferenceEmpty = EsEjecutablePrincipal() && EsProvincia19Marcada();
    d.usuario = m_dm->Usuario() ? m_dm->Usuario()->Usuario : QString();
    int id = 0;
    try {
        id = CrearPacienteCarga(m_dm->mainDb(), d);
    } catch (const DatabaseError& e) {
        if (hooks.showError)
            hooks.showError(e.text());
        return;
    }
    if (m_dm->Paciente_SelByID(QString::number(id)) && hooks.editPatient)
        hooks.editPatient(id);
    // Cleared by hand before the stock is checked again, because UI_ValidarInventario leaves a 1
    // as it is.
    l.IInvenerror = 0;
    UI_CargarInventario();
    CargarLineasCarga(m_loadRow);
}

// --- saving a finished load -----------------------------------------------------------------

int LoadFileConsole::GuardarCargaComoRecarga(int numCarga)
{
    // Returns the id of the saved load, or 0 when it was not saved. Lines are gathered, codes and
    // dates checked and the machine asked before the transaction opens, so a faulty file is turned
    // away before anything is written.
    if (!m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return 0;
    // Logs and shows the reason and returns 0, so a caller can leave with `return fail(...)`.
    const auto fail = [this, numCarga](const QString& why) {
        const QString text = txt("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") + QStringLiteral(" ")
            + QString::number(numCarga) + QStringLiteral(": ") + why;
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: ") + text);
        if (hooks.showError)
            hooks.showError(text);
        return 0;
    };
    const ConsoleLoad* load = nullptr;
    for (const ConsoleLoad& l : m_loads)
        if (l.NumCarga == numCarga)
            load = &l;
    if (!load)
        return 0;

    // Working lines: the machine lines, then the label lines not among them.
    struct WorkLine {
        int idMedicamento = 0;
        QString code;
        // Machine lines keep this default; a line known only from the labels takes its own flag.
        bool spd = true;
        // `posologia` is the counts list that quantities are worked out from; `lPosologia` is the
        // text of the matching label line.
        QString productName, descripcion, posologia, lPosologia;
    };
    QList<WorkLine> work;
    QString medico, mediTelef;
    for (int i : lineIndexesOf(numCarga)) {
        const PendingLoadLine& p = m_content.lines.at(i);
        WorkLine w;
        w.code = p.IdMedicamento;
        w.productName = p.ProductName;
        w.descripcion = p.Descripcion;
        w.posologia = p.Posologia;
        for (const LabelLoadLine& l : m_content.labels)
            if (l.NumCarga == numCarga && l.IdMedicamento == p.IdMedicamento) {
                w.lPosologia = l.Posologia;
                break;
            }
        medico = p.Medico;
        mediTelef = p.MediTelef;
        work << w;
    }
    for (const LabelLoadLine& l : m_content.labels) {
        if (l.NumCarga != numCarga)
            continue;
        // A medicine on both a machine line and a label is saved once: machine lines A and B with
        // labels A, B and C give A, B and C.
        const bool known = std::any_of(work.begin(), work.end(), [&](const WorkLine& w) { return w.code == l.IdMedicamento; });
        if (known)
            continue;
        WorkLine w;
        w.code = l.IdMedicamento;
        w.productName = l.ProductName;
        w.lPosologia = l.Posologia;
        w.descripcion = l.Descripcion;
        w.spd = l.spd == QLatin1String("1");
        work << w;
    }
    for (WorkLine& w : work) {
        bool ok = false;
        // The code becomes the key idMedicamento, so it must be a whole number above 0. One bad
        // code keeps the whole load from being saved.
        w.idMedicamento = w.code.trimmed().toInt(&ok);
        if (!ok || w.idMedicamento <= 0)
            return fail(QStringLiteral("the medicine code '%1' is not a catalogue number").arg(w.code));
    }
    const QDate inicio = FechaDeFichero(load->SI_FECINI);
    const QDate fin = FechaDeFichero(load->SI_FECFIN);
    if (!inicio.isValid() || !fin.isValid())
        return fail(txt("ERR_FECHAS_CARGA", "LAS FECHAS DE LA CARGA NO SON VALIDAS") + QStringLiteral(" (")
                    + load->SI_FECINI + QStringLiteral(" - ") + load->SI_FECFIN + QLatin1Char(')'));
    // The machine's humidity and temperature, asked before the database is
    // written (the request waits on the event loop).
    std::optional<std::pair<int, int>> ht;
    // In a simulation, or when the machine does not answer, humidity and temperature are left out
    // instead of being stored as 0.
    if (m_machine && m_machineGuard && !m_settings.simulate) {
        int h = 0, t = 0;
        if (m_machine->GetHT(h, t))
            ht = std::make_pair(h, t);
    }
    const QString reference = UI_GetReferencia(load->RefPaciente);
    const bool full = EsEjecutablePrincipal();
    QSqlDatabase db = m_dm->mainDb();
    const QString usuario = m_dm->Usuario() ? m_dm->Usuario()->Usuario : QString();
    QString renombrado;
    int idRecarga = 0;
    try {
        // All writes from here to the commit belong together. A failing step throws out of this
        // block, so the commit is not reached.
        Transaction tx(db);
        // The patient: found by its reference, or created.
        const ReferenciaCarga ref = DividirReferencia(reference);
        int idPaciente = 0;
        int numero = 0;
        {
            // Should several patients carry the reference, the one with the lowest id is taken, so
            // repeated loads go to the same patient.
            QSqlQuery q = runQuery(db,
                                   QStringLiteral("SELECT idPaciente, COALESCE(NumeroUltimaCargaRealizada, 0) FROM Paciente "
                                                  "WHERE RefPaciente = :r ORDER BY idPaciente LIMIT 1"),
                                   {{QStringLiteral("r"), ref.referencia}});
            if (q.next()) {
                idPaciente = q.value(0).toInt();
                numero = q.value(1).toInt();
            }
        }
        if (idPaciente == 0) {
            DatosPacienteCarga d;
            d.refPaciente = reference;
            d.nombre = load->Nombre;
            d.numeroUltimaCarga = 0;
            d.iconInven = 0;
            d.usuario = usuario;
            idPaciente = CrearPacienteCarga(db, d);
        }
        renombrado = RenombrarPacienteCarga(db, idPaciente, load->Nombre, usuario);
        // The full load save counts the load itself.
        const int next = numero + 1;
        // With 4 loads so far, the patient's count becomes 5, which is also the refRecarga written
        // below. With lotCadu it stays 4 here, as RecargaSave does the counting.
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("NumeroUltimaCargaRealizada"), m_settings.lotCadu ? numero : next},
                    {QStringLiteral("FechaUltimaCargaRealizada"), inicio}},
                   QStringLiteral("idPaciente = :id"), {{QStringLiteral("id"), idPaciente}});
        if (!m_dm->Paciente_SelByID(QString::number(idPaciente)))
            throw DatabaseError(QStringLiteral("patient %1 cannot be selected").arg(idPaciente));

        // New medicines, and each line's name.
        for (WorkLine& w : work) {
            const QVariant n = m_dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Medicamento WHERE idMedicamento = :m"),
                                                {{QStringLiteral("m"), w.idMedicamento}});
            // The medicine has to exist before the load's lines refer to it. It is stored without
            // the fraction, so halves and wholes share one medicine.
            if (n.toInt() == 0)
                insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                          {{QStringLiteral("idMedicamento"), w.idMedicamento},
                           {QStringLiteral("Medicamento"), NombreMedicamentoSinFraccion(w.productName)},
                           {QStringLiteral("SPD"), w.spd},
                           {QStringLiteral("iManual"), 1},
                           {QStringLiteral("DescUsuario"), QVariant()}});
            // Done before any quantity is worked out: both ways of saving take the portion from
            // this rewritten name.
            w.productName = NombreLineaConFraccion(w.productName);
        }

        // Without lotCadu the load and its lines are inserted here directly; with it, a TRecarga
        // is filled and RecargaSave writes it.
        if (!m_settings.lotCadu) {
            // Two digits of the start year, so 2031 gives 31. The running numbers below are asked
            // for by this value.
            const int ano = inicio.year() % 100;
            QVariantMap cab{
                {QStringLiteral("idPaciente"), idPaciente},
                {QStringLiteral("refRecarga"), next},
                {QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()},
                {QStringLiteral("FechaInicio"), inicio},
                {QStringLiteral("FechaFin"), fin},
                {QStringLiteral("Estado"), 0},
                {QStringLiteral("TomasRetornadas"), 0},
                {QStringLiteral("ComprimidosRetornados"), 0},
                {QStringLiteral("Bano"), ano},
                {QStringLiteral("BNCorreAno"), Get_Recarga_Vcorre_ano(db, idPaciente, ano)},
                {QStringLiteral("BNcorreAnoFarma"), Get_Recarga_Vcorre_ano_Farma(db, ano)},
                {QStringLiteral("BFRefRecarga"), load->SI_Numcarga},
                {QStringLiteral("idUsuario"), full && m_dm->Usuario() ? m_dm->Usuario()->id : 1},
                {QStringLiteral("Medico_nom"), medico},
                {QStringLiteral("Medico_telef"), mediTelef},
            };
            if (ht) {
                cab.insert(QStringLiteral("Humedad"), ht->first);
                cab.insert(QStringLiteral("Temperatura"), ht->second);
            }
            idRecarga = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"), cab));
            for (const WorkLine& w : work) {
                // Pills times portion again, 14 halves being stored as 7. A quantity that rounds
                // to 0, such as 0.25, is saved with SPD off.
                const Fraction cantidad = Fraction(sumCounts(w.posologia)) * ConvertirFraccionDosis(w.productName);
                insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"),
                          {{QStringLiteral("IDRECARGA"), idRecarga},
                           {QStringLiteral("IDMEDICAMENTO"), w.idMedicamento},
                           {QStringLiteral("IDMEDICAMENTOR"), w.idMedicamento},
                           {QStringLiteral("MEDICAMENTO"), w.productName},
                           {QStringLiteral("CANTIDAD"), cantidad.toDouble()},
                           {QStringLiteral("DOSIS"), w.spd ? w.posologia : QString()},
                           {QStringLiteral("SPD"), w.spd && std::llround(cantidad.toDouble()) != 0},
                           {QStringLiteral("DESCRIPCION"), w.descripcion},
                           {QStringLiteral("LOTE"), QStringLiteral("*****")},
                           {QStringLiteral("CADUCIDAD"), QDate(2500, 12, 31)},
                           {QStringLiteral("POSOLOGIA"), w.lPosologia}});
            }
            // Worked out for the saved load by its id, so it has to follow the insertion of the
            // lines.
            updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                       {{QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, idRecarga)}},
                       QStringLiteral("idRecarga = :id"), {{QStringLiteral("id"), idRecarga}});
            AuditarCargaGuardada(idPaciente, usuario);
        } else {
            TRecarga recarga;
            recarga.idPaciente = idPaciente;
            recarga.FechaInicio = inicio;
            recarga.FechaFin = fin;
            if (ht) {
                recarga.Humedad = ht->first;
                recarga.Temperatura = ht->second;
            }
            for (const WorkLine& w : work) {
                TDosis d;
                d.idMedicamento = w.idMedicamento;
                d.IDMedicamento_R = w.idMedicamento;
                d.idSPD = -1;
                d.Posologia = w.lPosologia;
                d.PosologiaEtiqueta = w.lPosologia;
                d.strDosis = w.spd ? w.posologia : QString();
                if (!d.strDosis.isEmpty())
                    d.LoadDosisFromString(d.strDosis, false);
                // Counts pieces, not whole pills: the portion is kept apart in d.Porcion. A line
                // without pieces does not count as SPD.
                d.TotalPills = sumCounts(d.strDosis);
                d.SPD = w.spd && d.TotalPills != 0;
                d.ProductName_R = w.productName;
                // front() relies on a row being there, which the insertion of new medicines above
                // makes sure of.
                const QVariantMap med = m_dm->rows(QStringLiteral("SELECT Medicamento, Descripcion, Volumen FROM Medicamento "
                                                                  "WHERE idMedicamento = :m"),
                                                   {{QStringLiteral("m"), w.idMedicamento}})
                                            .front();
                d.ProductName = rowValue(med, QStringLiteral("Medicamento")).toString();
                d.Descripcion = rowValue(med, QStringLiteral("Descripcion")).toString();
                d.Descripcion_c = d.Descripcion;
                d.volumen = rowValue(med, QStringLiteral("Volumen")).toString();
                d.Porcion = PorcionDePrefijo(w.productName);
                // The catalogue name has no fraction, so a line of part pills gets the portion put
                // in front to tell it from whole ones.
                if (d.Porcion != Fraction::whole())
                    d.ProductName = d.Porcion.prefix() + QLatin1Char(' ') + d.ProductName;
                d.Descripcion_R = d.Descripcion;
                d.Descripcion_c_R = d.Descripcion_c;
                recarga.Add(std::move(d));
            }
            QString error;
            idRecarga = RecargaSave(*m_dm, recarga, inicio, fin, true, &error);
            if (idRecarga <= 0)
                throw DatabaseError(error);
        }
        // Only when pills were counted from scanned packs. If these real lots cannot be stored,
        // the exception gives up the whole save.
        if (full && m_used.rowCount() > 0) {
            QString error;
            if (!ActRecargaLoteReal(*m_dm, idRecarga, m_used, m_settings.lotCadu, &error))
                throw DatabaseError(error);
        }
        tx.commit();
    } catch (const DatabaseError& e) {
        return fail(e.text());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // Told only after the commit, because a save that failed would not have kept the new name.
    if (!renombrado.isEmpty()) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + renombrado);
        if (hooks.showWarning)
            hooks.showWarning(renombrado);
    }
    emit loadSaved(numCarga, idRecarga);
    return idRecarga;
}

// --- labels -------------------------------------------------------------------------------------

void LoadFileConsole::ImprimirEtiquetasCargaFichero(int numCarga)
{
    QList<labels::ConsoleLabelLine> blister, others;
    bool any = false;
    for (const LabelLoadLine& l : m_content.labels) {
        if (l.NumCarga != numCarga)
            continue;
        any = true;
        // The header is made once, from the load's first label line, and kept until clearTables;
        // printing the load again uses it as it is.
        if (!m_labelHeaders.count(numCarga)) {
            ConsoleLabelHeader h;
            h.NumCarga = l.NumCarga;
            h.RefPaciente = l.RefPaciente;
            h.Nombre = l.Nombre;
            h.Icarga = l.ICarga;
            h.NumBlister = l.NumBlister;
            h.Farmacia = l.Farmacia;
            h.FarmaTelef = l.FarmaTelef;
            h.Medico = l.Medico;
            h.MediTelef = l.MediTelef;
            h.FPreparacion = l.FPreparacion;
            h.Finicio = l.Finicio;
            h.FFin = l.FFin;
            for (const PendingLoadLine& p : m_content.lines)
                if (p.NumCarga == numCarga) {
                    h.Fcarga = p.Fcarga;
                    break;
                }
            m_labelHeaders.emplace(numCarga, h);
        }
        // "1" goes to the blister list and "0" to the others. A line with any other value is in
        // neither list, though it still feeds the header.
        if (l.spd == QLatin1String("1"))
            blister << labels::ConsoleLabelLine{l.IdMedicamento + QLatin1Char(' ') + l.ProductName, l.Descripcion,
                                               l.Posologia, l.IdMedicamento};
        else if (l.spd == QLatin1String("0"))
            others << labels::ConsoleLabelLine{l.IdMedicamento + QLatin1Char(' ') + l.ProductName, l.Descripcion,
                                              l.Posologia, QString()};
    }
    if (!any)
        return;
    ConsoleLabelHeader& h = m_labelHeaders[numCarga];
    // Built anew at each print, unlike the rest of the header, from the lines and labels as they
    // are now.
    h.QR = ConstruirCodigoEtiqueta(numCarga, h.NumBlister, m_content.lines, m_content.labels, FechaDeFichero(h.Finicio));
    if (m_settings.country == QLatin1String("3")) {
        // The UK console label has no layout yet: said by name, never printed
        // as another layout.
        const QString text = txt("ERR_ETIQUETA_NO_DISPONIBLE", "DISEÑO DE ETIQUETA NO DISPONIBLE")
            + QStringLiteral(": ImprimirEtiquetasUKPharmacyDosarion");
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        // No message box during a run, where it would wait for an operator; the log has the text
        // in any case. The other label warnings keep to the same rule.
        if (hooks.showWarning && !m_runActive)
            hooks.showWarning(text);
        return;
    }
    if (!m_labelOutput) {
        LogWrite(QStringLiteral(": LOAD FILE: no label output"));
        return;
    }
    labels::ConsoleLabelRecord r{h.Nombre, h.RefPaciente, h.Medico, h.MediTelef, h.NumBlister, h.FPreparacion,
                                 h.Finicio, h.FFin, h.Farmacia, h.FarmaTelef, h.QR};
    QString error;
    if (!labels::ImprimirEtiquetasDosarion(*m_labelOutput, &r, &blister, &others, Qt::white, &error)) {
        LogWrite(QStringLiteral(": LOAD FILE: label of load %1 not printed: %2").arg(numCarga).arg(error));
        if (hooks.showWarning && !m_runActive)
            hooks.showWarning(error);
        return;
    }
    emit loadLabelled(numCarga);
}

void LoadFileConsole::printSavedLoad(int idRecarga)
{
    // A hook, when set, takes over the printing altogether, and loadLabelled is then not emitted
    // from here.
    if (hooks.printSavedLoad) {
        hooks.printSavedLoad(idRecarga);
        return;
    }
    if (!m_labelOutput || !m_dm)
        return;
    // ImprimirEtiquetasRecarga: the layout the load's template chooses.
    labels::DispatchHooks dispatchHooks;
    dispatchHooks.warn = [this](const QString& text) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        if (hooks.showWarning && !m_runActive)
            hooks.showWarning(text);
    };
    labels::LabelDispatcher dispatcher(*m_dm, *m_labelOutput, dispatchHooks);
    const labels::DispatchResult r = dispatcher.DespacharEtiquetasRecarga(idRecarga);
    // Listeners get the load's number in the file, not the database id. FinCarga raises m_loadRow
    // only after this call, so it still points to the load just saved; without a valid row the
    // number is 0.
    if (r.outcome == labels::DispatchOutcome::Printed)
        emit loadLabelled(m_loadRow >= 0 && m_loadRow < m_loads.size() ? m_loads.at(m_loadRow).NumCarga : 0);
    else
        LogWrite(QStringLiteral(": LOAD FILE: labels of load %1 not printed: %2").arg(idRecarga).arg(r.message));
}

void LoadFileConsole::ImprimirEtiquetasClick()
{
    if (!hooks.confirm
        || !hooks.confirm(txt("QST_PRINT_ETI_FICHERO_CARGAS", "¿ESTAS SEGURO QUERER CARGAR UN NUEVO FICHERO DE CARGAS?")))
        return;
    EscribirLogTratamiento();
    // The file is read again from disk first, so the tables and ticks are replaced by what the
    // file holds.
    if (!readFileRow(m_fileRow))
        return;
    if (m_content.labels.isEmpty()) {
        // The confirm hook serves as a plain message here, and its answer is not looked at.
        if (hooks.confirm)
            hooks.confirm(txt("MSG_NO_HAY_EIQUETAS_PARA_IMPRIMIR", "NO HAY ETIQUETAS PARA IMPRIMIR"));
        return;
    }
    for (const ConsoleLoad& l : m_loads)
        ImprimirEtiquetasCargaFichero(l.NumCarga);
}

void LoadFileConsole::ImprimirEtiquetaClick()
{
    if (m_loadRow < 0 || m_loadRow >= m_loads.size())
        return;
    const int numCarga = m_loads.at(m_loadRow).NumCarga;
    // Prints from the content in memory, without reading the file again, and looks for the labels
    // of this one load, as a file can hold labels for some loads only.
    const bool hasLabels = std::any_of(m_content.labels.begin(), m_content.labels.end(),
                                       [numCarga](const LabelLoadLine& l) { return l.NumCarga == numCarga; });
    if (!hasLabels) {
        if (hooks.confirm)
            hooks.confirm(txt("MSG_NO_HAY_EIQUETAS_PARA_IMPRIMIR", "NO HAY ETIQUETAS PARA IMPRIMIR"));
        return;
    }
    ImprimirEtiquetasCargaFichero(numCarga);
}

} // namespace qorv
