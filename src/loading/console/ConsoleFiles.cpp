// The load-file console's file handling: the scan of the load folder
// (listed by ConsoleLoadFolder), reading a file into the lists, writing its
// results, the treatment log, finishing and setting files aside.
#include "loading/console/LoadFileConsole.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"
#include "loading/console/ConsoleFileMemory.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/console/OrderFetch.h"
#include "loading/format/LoadFileWriter.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/ResultsJournal.h"
#include "loading/shared/TreatmentLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv {

LoadFileConsole::Judgement LoadFileConsole::judgeFile(const QString& path) const
{
    std::optional<QByteArray> bytes;
    QString unread;
    try {
        bytes = BytesFicheroCargas(path);
    } catch (const LoadFileError& e) {
        unread = e.text();
    }
    return judgeFile(path, bytes, unread, fileSettings());
}

LoadFileConsole::Judgement LoadFileConsole::judgeFile(const QString& path, const std::optional<QByteArray>& bytes,
                                                      const QString& unread, const LoadFileSettings& settings) const
{
    Judgement j;
    if (QFileInfo(path).fileName().contains(QLatin1Char(';'))) {
        j.correct = false;
        j.reason = consoleText("ERR_NOMBRE_FICHERO_PUNTO_COMA", "EL NOMBRE DEL FICHERO LLEVA \";\"");
        return j;
    }
    if (!bytes) {
        j.correct = false;
        j.reason = consoleReason(unread);
        return j;
    }
    // Checked and read from the same bytes: what is listed is what was judged.
    QString reason;
    std::optional<LoadFileContent> c = ValidarYLeerFicheroCargas(path, *bytes, settings, QDate::currentDate(), cipher(),
                                                                 &reason);
    if (!c) {
        j.correct = false;
        j.reason = reason;
        return j;
    }
    if (c->lines.isEmpty()) {
        j.correct = false;
        j.reason = consoleText("ERR_FICHERO_SIN_CARGAS", "EL FICHERO NO TIENE NINGUNA CARGA");
        return j;
    }
    QSet<int> withLines;
    bool allLoaded = true;
    for (const PendingLoadLine& p : c->lines) {
        withLines.insert(p.NumCarga);
        allLoaded = allLoaded && p.ICarga;
    }
    // A last load whose writer has written its R1 alone is not whole yet,
    // not wrong.
    const int unfinished = unfinishedLoadOf(*c);
    for (int n = 1; n <= c->loadCount; ++n) {
        if (!withLines.contains(n) && n != unfinished) {
            j.correct = false;
            j.reason = consoleText("ERR_CARGA_SIN_LINEAS", "LA CARGA %1 DEL FICHERO NO TIENE LINEAS").arg(n);
            return j;
        }
    }
    j.allLoaded = allLoaded && unfinished == 0;
    j.content = std::move(c);
    return j;
}

ConsoleLoadFolder& LoadFileConsole::folder()
{
    m_folder.fileSettleMs = fileSettleMs;
    m_folder.temporaryLeftMs = temporaryLeftMs;
    m_folder.unfinishedLoadMs = unfinishedLoadMs;
    return m_folder;
}

void LoadFileConsole::UI_DescargarServidorFTP()
{
    const FtpServerSettings server = LeerServidorFtp();
    if (!server.isSet())
        return;
    const FtpFetchResult r = DescargarCarpetaFTP(server, m_settings.loadFolder);
    if (!r.fetched.isEmpty())
        LogWrite(QStringLiteral(": LOAD FILE: FTP: fetched ") + r.fetched.join(QStringLiteral(", ")));
}

void LoadFileConsole::BuscarFicherosCarga()
{
    if (m_settings.country == QLatin1String("3"))
        UI_DescargarServidorFTP();
    if (m_run.active())
        return;
    sweepProgramFolder();
    folder().clear();
    const QString dirCarga = consolekeys::DirCarga.read();
    const QString loadFolder = dirCarga.isEmpty() ? programFolder() : dirCarga;
    m_settings.loadFolder = loadFolder;
    QDir dir(loadFolder);
    if (!dir.exists()) {
        emit filesChanged();
        return;
    }
    // A file a console that ended had taken is served again.
    takeBackAbandoned();
    // A file held back here is tried again: it goes back once it can be
    // written.
    retryHeld();
    // A file set aside by any console is shown to an operator once.
    tellSetAside();
    // Each file is read once: its bytes are hashed, judged and read into
    // the lists. The content of the file the list below starts on (the
    // oldest the service would take, else the oldest) is kept, so it is not
    // read again; of files equally old the first listed comes first.
    struct Kept {
        QString name;
        QDateTime date;
        LoadFileContent content;
        QByteArray hash;
    };
    std::optional<Kept> keptTaken, keptOldest;
    const auto keep = [](std::optional<Kept>& kept, const ConsoleFile& f, const LoadFileContent& content,
                         const QByteArray& hash) {
        if (!kept || f.DateFic < kept->date)
            kept = Kept{f.NomFic, f.DateFic, content, hash};
    };
    ConsoleFolderListing with;
    with.folder = loadFolder;
    with.country = m_settings.country;
    with.converter = m_converter;
    const LoadFileSettings settings = fileSettings();
    with.judge = [this, &settings](const QString& path, const std::optional<QByteArray>& bytes, const QString& unread) {
        return judgeFile(path, bytes, unread, settings);
    };
    with.doubts = [this](const QString& path, QString* unreadable) { return doubtsFor(path, unreadable); };
    with.isDoubtful = [](const QList<LoadFileAside::Doubt>& doubts, const ConsoleLoad& load) {
        return doubtOf(doubts, load) >= 0;
    };
    with.tellOnce = [this](const QString& key, const QString& text) { m_notices.tellOnce(key, text); };
    with.pathOf = [this](const QString& name) { return pathOf(name); };
    with.heldBackGone = [this](const QString& path, const ConsoleLoad& load) { return heldBackGone(path, load); };
    with.judged = [&](const ConsoleFile& f, const LoadFileContent& content, const QByteArray& hash, bool takeable) {
        keep(keptOldest, f, content, hash);
        if (takeable)
            keep(keptTaken, f, content, hash);
    };
    folder().list(with);
    if (!m_settings.serviceMode
        && std::any_of(files().cbegin(), files().cend(), [](const ConsoleFile& f) { return f.settling; }))
        m_settlingTimer->start(std::max(fileSettleMs, 0) + 50);
    emit filesChanged();
    if (files().isEmpty()) {
        // Nothing listed: nor is anything shown, whatever was before.
        if (m_filePath.isEmpty())
            emitAll();
        return;
    }
    folder().setCurrentRow(folder().rowToShow());
    // A file shown stays shown: its row is the one marked, whichever file
    // the service would take.
    if (!m_filePath.isEmpty())
        for (qsizetype i = 0; i < files().size(); ++i)
            if (pathOf(files().at(i).NomFic) == m_filePath)
                folder().setCurrentRow(int(i));
    if (m_loads.isEmpty() && m_content.lines().isEmpty()) {
        const QString& name = files().at(currentFileRow()).NomFic;
        std::optional<LoadFileContent> judged;
        QByteArray hash;
        if (keptTaken && keptTaken->name == name) {
            judged = std::move(keptTaken->content);
            hash = keptTaken->hash;
        } else if (keptOldest && keptOldest->name == name) {
            judged = std::move(keptOldest->content);
            hash = keptOldest->hash;
        }
        // No other copy shares the tables the lists will change.
        keptTaken.reset();
        keptOldest.reset();
        readFileRow(currentFileRow(), judged ? &*judged : nullptr, hash);
    }
    emit filesChanged();
}

bool LoadFileConsole::readFileRow(int fileRow, LoadFileContent* judged, const QByteArray& hash)
{
    if (fileRow < 0 || fileRow >= files().size())
        return false;
    folder().setCurrentRow(fileRow);
    const ConsoleFile& f = files().at(fileRow);
    if (!f.Icorrect || f.setAside) {
        clearTables();
        emitAll();
        return false;
    }
    if (judged)
        return showContent(pathOf(f.NomFic), std::move(*judged), hash);
    return LeerFichero(pathOf(f.NomFic));
}

void LoadFileConsole::openFileRow(int fileRow)
{
    if (fileRow < 0 || fileRow >= files().size())
        return;
    const ConsoleFile f = files().at(fileRow);
    // Gone since the folder was listed (another console or the file system
    // removed it): the folder is listed as it now stands.
    const QFileInfo there(pathOf(f.NomFic));
    if (!there.exists() && !there.isSymLink()) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 is no longer in the load folder").arg(f.NomFic));
        clearTables();
        BuscarFicherosCarga();
        emitAll();
        return;
    }
    if (f.Icorrect || f.setAside) {
        readFileRow(fileRow);
        return;
    }
    // Its check failed: the operator reaches it only here, to fix it or
    // delete it. A load with a bad line is never sent all the same.
    folder().setCurrentRow(fileRow);
    if (LeerFichero(pathOf(f.NomFic)) && !m_loads.isEmpty()) {
        m_shownToFix = true;
        return;
    }
    const QString text = f.NomFic + QStringLiteral(": ") + f.reason;
    LogWrite(QStringLiteral(": LOAD FILE: ") + text);
    if (hooks.showWarning)
        hooks.showWarning(text);
}

void LoadFileConsole::shownFileChangedFrom(const QString& before)
{
    if (m_run.active() || before == m_filePath)
        return;
    setPackRefusal(QString());
    if (m_used.rowCount() > 0) {
        m_used.emptyDataSet();
        emit usedPillsChanged();
    }
    if (hooks.usedPillsPanel)
        hooks.usedPillsPanel(false);
    if (loadState() != LoadState::NotStarted)
        SetEstadoCarga(LoadState::NotStarted);
}

std::optional<LoadFileConsole::ChosenLoad> LoadFileConsole::chosenLoad() const
{
    if (m_loadRow < 0 || m_loadRow >= m_loads.size())
        return std::nullopt;
    const ConsoleLoad& l = m_loads.at(m_loadRow);
    return ChosenLoad{l.NumCarga, doubtKey(l)};
}

void LoadFileConsole::chooseLoadAgain(const std::optional<ChosenLoad>& chosen)
{
    if (!chosen)
        return;
    int row = -1;
    for (qsizetype i = 0; i < m_loads.size() && row < 0; ++i)
        if (m_loads.at(i).NumCarga == chosen->numCarga && doubtKey(m_loads.at(i)) == chosen->key)
            row = int(i);
    // Renumbered (a load before it deleted): the same patient and period.
    for (qsizetype i = 0; i < m_loads.size() && row < 0; ++i)
        if (doubtKey(m_loads.at(i)) == chosen->key)
            row = int(i);
    if (row >= 0 && row != m_loadRow)
        CargarLineasCarga(row);
}

bool LoadFileConsole::LeerFichero(const QString& path)
{
    if (m_run.active())
        return false;
    LoadFileContent content;
    QByteArray hash;
    try {
        const QByteArray bytes = BytesFicheroCargas(path);
        hash = ConsoleFileMemory::contentHashOf(bytes);
        content = LeerFicheroCargas(path, bytes, fileSettings(), QDate::currentDate(), cipher());
    } catch (const LoadFileError& e) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
        clearTables();
        emitAll();
        return false;
    }
    return showContent(path, std::move(content), hash);
}

bool LoadFileConsole::showContent(const QString& path, LoadFileContent content, const QByteArray& hash)
{
    if (m_run.active())
        return false;
    settleResultsJournal();
    clearTables();
    m_content.reset(std::move(content));
    m_filePath = path;
    m_shownStamp = stampOf(path);
    m_readHash = hash;
    m_changedUnderRun = false;
    m_shownToFix = false;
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

void LoadFileConsole::CargarListaCargas()
{
    m_loads = consoleLoadsOf(m_content.lines());
    const int unfinished = unfinishedLoadOf(m_content.get());
    for (ConsoleLoad& l : m_loads) {
        if (l.Icarga)
            l.Selected = false;
        // Half a load may be all its writer has written yet: never sent,
        // whether the service or the operator starts the file.
        l.unfinished = l.NumCarga == unfinished && !l.Icarga;
    }
    // A blister a stopped console left on the machine stays out until an
    // operator settles it; one its file says loaded has nothing left to
    // settle, and its mark goes.
    QString unreadable;
    const QList<LoadFileAside::Doubt> doubts = doubtsFor(m_filePath, &unreadable);
    for (ConsoleLoad& l : m_loads) {
        const int d = doubtOf(doubts, l);
        if (d < 0)
            continue;
        if (l.Icarga) {
            LogWrite(QStringLiteral(": LOAD FILE: the doubtful blister of %1 is loaded in %2: its mark goes")
                         .arg(doubts.at(d).patient, doubts.at(d).name));
            LoadFileAside::remove(doubts.at(d).path);
            continue;
        }
        l.doubtful = true;
        l.doubtText = doubts.at(d).reason;
    }
    // A mark that cannot be read may name any of them: none goes.
    if (!unreadable.isEmpty())
        for (ConsoleLoad& l : m_loads)
            if (!l.Icarga) {
                l.doubtful = true;
                l.doubtText = unreadable;
            }
    if (m_settings.lotCadu && m_settings.saveToDb && m_dm)
        UI_CargarInventario();
    emit loadsChanged();
}

void LoadFileConsole::CargarLineasCarga(int loadRow)
{
    m_shown.clear();
    m_loadRow = loadRow;
    if (loadRow >= 0 && loadRow < m_loads.size())
        m_shown = lineIndexesOf(m_loads.at(loadRow).NumCarga);
    emit linesChanged();
    emit loadsChanged();
}

bool LoadFileConsole::HayLineasPendientes() const
{
    for (const PendingLoadLine& p : m_content.lines())
        if (!p.ICarga)
            return true;
    return false;
}

bool LoadFileConsole::ui_ficFinalizado() const
{
    return loadedWhole(m_content.get());
}

// The results go back into the file read. A file whose results cannot be
// written is set aside: its blisters may be filled and saved already, so it
// must not be taken again as it stands.
bool LoadFileConsole::writeResultsOnly(const QString& path, QString* why, bool* unwritable)
{
    why->clear();
    *unwritable = false;
    if (path == m_filePath && !fileStillAsRead(path)) {
        // Changed in the load folder, where every console serves it: another
        // console loaded it since this one gave it back. That is not a file
        // changed while loading: it is neither written nor set aside here.
        if (!holdsFile(path)) {
            LogWrite(QStringLiteral(": LOAD FILE: %1 changed in the load folder since it was read here: its results "
                                    "are not written over it")
                         .arg(QFileInfo(path).fileName()));
            return false;
        }
        fileChangedUnderRun(path);
        return false;
    }
    QList<QByteArray> pieces;
    try {
        pieces = resultsPieces();
    } catch (const LoadFileError& e) {
        *why = e.text();
        return false;
    }
    try {
        LoadFileWriter::saveBytes(path, pieces);
        // Written whole: what its journal held is in it now.
        ResultsJournal::remove(path);
        if (path == m_filePath) {
            m_shownStamp = stampOf(path);
            m_readHash = ConsoleFileMemory::contentHashOf(pieces);
        }
        return true;
    } catch (const LoadFileError& e) {
        *why = e.text();
        *unwritable = true;
        return false;
    }
}

bool LoadFileConsole::writeResults(const QString& path)
{
    QString why;
    bool unwritable = false;
    if (writeResultsOnly(path, &why, &unwritable))
        return true;
    if (why.isEmpty())
        return false;
    return resultsNotWritten(path, why, unwritable);
}

bool LoadFileConsole::resultsNotWritten(const QString& path, const QString& why, bool unwritable)
{
    // Taken from the load folder and not to be written there: kept where
    // no other console takes it until it can be.
    if (unwritable && holdBack(path, why))
        return false;
    const QString text = consoleText("ERR_GUARDAR_RESULTADOS", "NO SE HAN PODIDO GUARDAR LOS RESULTADOS DEL FICHERO")
        + QStringLiteral(": ") + QFileInfo(path).fileName() + QStringLiteral(" (") + consoleReason(why)
        + QLatin1Char(')');
    setAside(path, text, true);
    stopService(text);
    return false;
}

bool LoadFileConsole::writeBlisterResult(const CapturedBlister& blister)
{
    // A load that is not correct keeps its lines as they were: the file
    // reads the same.
    const bool claimed = m_claims && m_claims->claimedPath(QFileInfo(m_filePath).fileName()) == m_filePath;
    const bool journal = blister.load.Icorrect && claimed;
    if (journal && m_journalFile == m_filePath) {
        try {
            ResultsJournal::append(m_filePath, {blister.numCarga, blister.load.RefPaciente});
            return true;
        } catch (const LoadFileError& e) {
            LogWrite(QStringLiteral(": LOAD FILE: ") + e.text() + QStringLiteral("; the file is written whole"));
        }
    }
    QString why;
    bool unwritable = false;
    if (writeResultsOnly(m_filePath, &why, &unwritable)) {
        m_journalFile = claimed ? m_filePath : QString();
        return true;
    }
    if (why.isEmpty()) {
        // Changed by someone else: the blister's result waits in the journal,
        // which goes into the file as it now stands when the file goes back
        // to the load folder (or keeps it back when it cannot).
        if (m_changedUnderRun && journal) {
            try {
                ResultsJournal::append(m_filePath, {blister.numCarga, blister.load.RefPaciente});
                m_journalFile = m_filePath;
            } catch (const LoadFileError& e) {
                LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
            }
        }
        return false;
    }
    // No room (or no right) to write the file whole: a record of a few
    // bytes in its journal says the same to every console.
    if (journal && unwritable) {
        try {
            ResultsJournal::append(m_filePath, {blister.numCarga, blister.load.RefPaciente});
            LogWrite(QStringLiteral(": LOAD FILE: %1 cannot be written whole (%2); its result is in its journal")
                         .arg(QFileInfo(m_filePath).fileName(), why));
            m_journalFile = m_filePath;
            return true;
        } catch (const LoadFileError& e) {
            why = e.text();
        }
    }
    return resultsNotWritten(m_filePath, why, unwritable);
}

namespace {

// Room beside the file at `path` to write it whole and a record more: a
// file of that size is written there, synced, and removed. A stop in
// between leaves a temporary file the sweeps remove.
bool roomBeside(const QString& path, QString* why)
{
    // A journal name taken by what is no plain file (a link, a FIFO) is
    // never written: the file waits for someone to clear it.
    struct stat st {};
    const QString journal = ResultsJournal::pathFor(path);
    if (::lstat(QFile::encodeName(journal).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("%1 is not a plain file").arg(QDir::toNativeSeparators(journal));
        return false;
    }
    const QFileInfo file(path);
    const QString probe = file.absoluteDir().filePath(QLatin1Char('.') + file.fileName()
                                                      + QStringLiteral(".qorv-tmp.room"));
    const bool room = appendSharedFile(probe, QByteArray(qsizetype(file.size()) + 4096, ' '), true, why) >= 0;
    ::unlink(QFile::encodeName(probe).constData());
    return room;
}

} // namespace

QString consoleReason(const QString& why)
{
    if (why.isEmpty())
        return why;
    // Already in the program's words: its own messages are capitals, but
    // for the names of files and folders in them.
    static const QRegularExpression names(QStringLiteral("\\S*[./\\\\]\\S*"));
    static const QRegularExpression lower(QStringLiteral("[a-z]"));
    const auto ownWords = [](QString text) { return !text.remove(names).contains(lower); };
    if (ownWords(why))
        return why;
    // The program's words, then what the system said.
    const qsizetype colon = why.indexOf(QStringLiteral(": "));
    if (colon > 0 && ownWords(why.left(colon)))
        return why.left(colon + 2) + consoleReason(why.mid(colon + 2));
    LogWrite(QStringLiteral(": LOAD FILE: system reason: ") + why);
    // What the program's own file routines say, with what it names.
    struct Known {
        const char* pattern;
        const char* key;
        const char* text; // %1, %2: what the pattern caught
    };
    static const Known known[] = {
        {"its journal (.*) cannot be read \\((.*)\\)$", "MSG_REGISTRO_ILEGIBLE",
         "NO SE PUEDE LEER SU REGISTRO DE RESULTADOS %1 (%2)"},
        {"line (\\d+) holds NUL bytes", "MSG_REGISTRO_BYTES_NULOS",
         "LA LINEA %1 DE SU REGISTRO DE RESULTADOS TIENE BYTES NULOS"},
        {"line (\\d+) is not a record", "MSG_REGISTRO_LINEA_INCORRECTA",
         "LA LINEA %1 DE SU REGISTRO DE RESULTADOS NO ES UN REGISTRO"},
        {"the file has no load (\\d+)", "MSG_REGISTRO_CARGA_INEXISTENTE",
         "SU REGISTRO DE RESULTADOS NOMBRA LA CARGA %1, QUE EL FICHERO NO TIENE"},
        {"load (\\d+) is no longer (.*)'s", "MSG_REGISTRO_CARGA_OTRO_PACIENTE", "LA CARGA %1 YA NO ES DEL PACIENTE %2"},
        {"the blister of load (\\d+) .* was not marked loaded", "MSG_BLISTER_SIN_MARCAR",
         "EL BLISTER DE LA CARGA %1 NO QUEDO MARCADO COMO CARGADO"},
        {"the blister of load (\\d+) cannot be kept where every console sees it", "MSG_SIN_CONSTANCIA_OTRAS_CONSOLAS",
         "NO SE PUEDE DEJAR CONSTANCIA DEL BLISTER DUDOSO DE LA CARGA %1 PARA LAS DEMAS CONSOLAS"},
        {"(.*) is held by another console", "MSG_CARPETA_DE_OTRA_CONSOLA", "LA CARPETA %1 LA TIENE OTRA CONSOLA"},
        {"(.*) is (?:a [A-Za-z]+, |not a file, )?not a plain file", "MSG_NO_ES_FICHERO_NORMAL",
         "%1 NO ES UN FICHERO NORMAL (ES UN ENLACE, UNA CARPETA O UN DISPOSITIVO)"},
    };
    for (const Known& k : known) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(k.pattern)).match(why);
        if (!m.hasMatch())
            continue;
        QString text = consoleText(k.key, k.text);
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            text = text.arg(i == 2 && QLatin1String(k.key) == QLatin1String("MSG_REGISTRO_ILEGIBLE")
                                ? consoleReason(m.captured(i))
                                : m.captured(i));
        return text;
    }
    const auto says = [&](int error) { return why.contains(QString::fromLocal8Bit(std::strerror(error))); };
    QString text;
    if (says(ENOSPC) || says(EDQUOT))
        text = consoleText("MSG_SIN_ESPACIO_DISCO", "NO QUEDA ESPACIO EN EL DISCO");
    else if (says(EACCES) || says(EPERM) || says(EROFS))
        text = consoleText("MSG_SIN_PERMISO", "NO HAY PERMISO PARA LEERLO O ESCRIBIRLO");
    else if (says(EXDEV))
        text = consoleText("MSG_OTRO_SISTEMA_ARCHIVOS",
                           "ESTA EN OTRO DISCO O UNIDAD DE RED QUE LA CARPETA DE CARGAS, Y EL FICHERO NO SE PUEDE "
                           "MOVER DE UNA A OTRA DE UNA VEZ");
    else if (says(EIO))
        text = consoleText("MSG_ERROR_DISCO", "EL DISCO NO HA PODIDO LEER O ESCRIBIR");
    else if (says(ENOENT))
        text = consoleText("MSG_NO_EXISTE", "NO EXISTE");
    else if (says(EEXIST))
        text = consoleText("MSG_YA_EXISTE", "YA HAY OTRO FICHERO CON ESE NOMBRE");
    else
        text = consoleText("MSG_ERROR_SISTEMA", "ERROR DEL SISTEMA (EL DETALLE ESTA EN EL REGISTRO DEL PROGRAMA)");
    // The file or folder the system named, named to the operator too.
    static const QRegularExpression path(QStringLiteral("(/[^\\s:]+)"));
    const QRegularExpressionMatch named = path.match(why);
    return named.hasMatch() ? QDir::toNativeSeparators(named.captured(1)) + QStringLiteral(": ") + text : text;
}

bool LoadFileConsole::holdsFile(const QString& path) const
{
    return QFileInfo(path).absolutePath() != QFileInfo(m_settings.loadFolder).absoluteFilePath();
}

bool LoadFileConsole::isHeld(const QString& path) const
{
    const auto held = m_held.constFind(QFileInfo(path).fileName());
    return held != m_held.constEnd() && held->path == path;
}

bool LoadFileConsole::holdBack(const QString& path, const QString& why)
{
    const QString name = QFileInfo(path).fileName();
    if (!m_claims || m_claims->claimedPath(name) != path)
        return false;
    HeldFile& held = m_held[name];
    held.path = path;
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    if (held.why != why)
        LogWrite(QStringLiteral(": LOAD FILE: %1 held in %2: %3").arg(name, folder, why));
    held.why = why;
    // Said once until a blister of it is noted again.
    m_notices.tellOnce(
        QStringLiteral("unwritable:") + path,
        consoleText("ERR_CARPETA_SIN_ESCRITURA",
                    "NO SE PUEDE ESCRIBIR EN LA CARPETA %1 (%2). EL FICHERO DE CARGAS %3 SE QUEDA EN ELLA, DONDE "
                    "NINGUNA OTRA CONSOLA LO TOMA, Y NO SE ENVIA A LA MAQUINA NINGUN BLISTER SUYO HASTA QUE SE "
                    "PUEDA ESCRIBIR. EL SERVICIO SIGUE Y LO VUELVE A INTENTAR")
            .arg(folder, consoleReason(why).section(QStringLiteral(": "), -1), name));
    return true;
}

void LoadFileConsole::keepUnrecorded(const CapturedBlister& b)
{
    HeldFile& held = m_held[QFileInfo(b.filePath).fileName()];
    held.unrecorded << ResultsJournal::Entry{b.numCarga, b.load.RefPaciente};
    // Its note goes with its file, until something every console reads
    // says the blister was filled.
    if (b.marks->note.isOpen())
        held.notes << std::make_shared<ClosedBlisterNote>(std::exchange(b.marks->note, ClosedBlisterNote()));
    LogWrite(QStringLiteral(": LOAD FILE: load %1 of %2 filled and stored, not yet recorded beside its file: %3")
                 .arg(b.numCarga)
                 .arg(QFileInfo(b.filePath).fileName(), b.describe()));
}

void LoadFileConsole::releaseHeld(const QString& path)
{
    if (!isHeld(path))
        return;
    for (const std::shared_ptr<ClosedBlisterNote>& note : m_held.value(QFileInfo(path).fileName()).notes)
        note->done();
    m_held.remove(QFileInfo(path).fileName());
}

void LoadFileConsole::retryHeld()
{
    if (!m_claims || m_run.active())
        return;
    const QStringList names = m_held.keys();
    for (const QString& name : names) {
        HeldFile& held = m_held[name];
        // What it filled goes to its journal first: a blister's note goes
        // only once every console can read that it was filled.
        try {
            while (!held.unrecorded.isEmpty()) {
                ResultsJournal::append(held.path, held.unrecorded.first());
                held.unrecorded.removeFirst();
            }
        } catch (const LoadFileError& e) {
            if (held.why != e.text())
                LogWrite(QStringLiteral(": LOAD FILE: %1 still held: %2").arg(name, e.text()));
            held.why = e.text();
            continue;
        }
        for (const std::shared_ptr<ClosedBlisterNote>& note : held.notes)
            note->done();
        held.notes.clear();
        QString why;
        if (QFileInfo::exists(held.path) && !roomBeside(held.path, &why)) {
            if (held.why != why)
                LogWrite(QStringLiteral(": LOAD FILE: %1 still held: %2").arg(name, why));
            held.why = why;
            continue;
        }
        const QString path = held.path;
        m_held.remove(name);
        // Back in the load folder, with what its journal says written in.
        m_claims->giveBack(name);
        if (m_claims->claimedPath(name)) {
            m_held[name].path = path;
            continue;
        }
        LogWrite(QStringLiteral(": LOAD FILE: %1 can be written again: back in the load folder").arg(name));
        if (!m_closing)
            deleteIfLoadedWhole(name);
    }
}

bool LoadFileConsole::fileStillAsRead(const QString& path) const
{
    if (!(stampOf(path) == m_shownStamp))
        return false;
    return m_readHash.isEmpty() || ConsoleFileMemory::contentHash(path) == m_readHash;
}

void LoadFileConsole::fileChangedUnderRun(const QString& path)
{
    m_changedUnderRun = true;
    QStringList filled;
    for (const ConsoleLoad& l : m_loads)
        if (l.Icarga)
            filled << QStringLiteral("%1 (%2 %3)").arg(l.NumCarga).arg(l.RefPaciente, l.Nombre);
    const QString text =
        consoleText("ERR_FICHERO_CAMBIADO_CARGANDO",
                    "EL FICHERO DE CARGAS %1 HA CAMBIADO MIENTRAS SE CARGABA: NO SE ESCRIBE EN EL NI SE BORRA. "
                    "CARGAS LLENADAS: %2. REVISELO ANTES DE VOLVER A CARGARLO")
            .arg(QFileInfo(path).fileName(),
                 filled.isEmpty() ? QStringLiteral("-") : filled.join(QStringLiteral(", ")));
    if (QFileInfo::exists(path))
        setAside(path, text, true);
    m_notices.tellOnce(QStringLiteral("changed:") + path, text);
}

void LoadFileConsole::settleResultsJournal()
{
    // A blister noted there and not yet marked stays noted.
    if (m_journalFile.isEmpty() || (m_run.blister() && m_run.blister()->life.inSharedJournal()))
        return;
    const QString path = std::exchange(m_journalFile, QString());
    if (path == m_filePath && QFileInfo::exists(ResultsJournal::pathFor(path)))
        writeResults(path);
}

void LoadFileConsole::takeBackAbandoned()
{
    QList<LoadFileClaims::Foreign> foreign;
    const QStringList given = LoadFileClaims::takeBackAbandoned(m_settings.loadFolder, journalSettler(),
                                                                folder().temporaries(), temporaryLeftMs, &foreign);
    // Hidden in a folder this console may not move files out of: said once.
    for (const LoadFileClaims::Foreign& f : foreign) {
        if (!f.why.isEmpty()) {
            // Left by a console that stopped, and it cannot come back: said
            // once, naming the file, the folder and why, with what to do.
            m_notices.tellOnce(
                QStringLiteral("stuck:") + QDir(f.folder).filePath(f.name),
                consoleText("ERR_FICHERO_NO_VUELVE",
                            "EL FICHERO DE CARGAS %1 SE QUEDA EN %2, LA CARPETA DE UNA CONSOLA DETENIDA, Y NO SE "
                            "CARGA: NO SE PUEDE DEVOLVER A LA CARPETA DE CARGAS (%3). COPIELO A MANO A LA CARPETA "
                            "DE CARGAS Y BORRELO DE ESA CARPETA")
                    .arg(f.name, QDir::toNativeSeparators(f.folder), consoleReason(f.why)));
            continue;
        }
        if (f.name.isEmpty()) {
            m_notices.tellOnce(
                QStringLiteral("foreign:") + f.folder,
                consoleText("ERR_CARPETA_AJENA_ILEGIBLE",
                            "ESTA CONSOLA NO PUEDE LEER %1, LA CARPETA DE UNA CONSOLA DEL USUARIO %2: SI ESA CONSOLA "
                            "SE DETUVO CON UN FICHERO DE CARGAS EN ELLA, NO SE CARGARA HASTA QUE ESE USUARIO ABRA "
                            "SU CONSOLA O SE DEVUELVA A MANO A LA CARPETA DE CARGAS")
                    .arg(QDir::toNativeSeparators(f.folder), f.owner));
            continue;
        }
        m_notices.tellOnce(
            QStringLiteral("foreign:") + QDir(f.folder).filePath(f.name),
            consoleText("ERR_FICHERO_EN_CARPETA_AJENA",
                        "EL FICHERO DE CARGAS %1 ESTA EN %2, LA CARPETA DE UNA CONSOLA DETENIDA DEL USUARIO %3: ESTA "
                        "CONSOLA NO PUEDE DEVOLVERLO A LA CARPETA DE CARGAS Y NO SE CARGARA HASTA QUE ESE USUARIO "
                        "ABRA SU CONSOLA O SE DEVUELVA A MANO")
                .arg(f.name, QDir::toNativeSeparators(f.folder), f.owner));
    }
    if (!m_settings.deleteLoaded || m_run.active())
        return;
    // A console stopped between its file's last blister and the file's
    // deletion: the file came back loaded whole, and nobody would ever
    // delete it.
    for (const QString& name : given)
        deleteIfLoadedWhole(name);
}

void LoadFileConsole::deleteIfLoadedWhole(const QString& name)
{
    if (!m_settings.deleteLoaded || m_run.active())
        return;
    // Taken first, so no other console's file is touched.
    if (m_claims && m_claims->claimedPath(name))
        return;
    if (!claimForService(name, false))
        return;
    const QString path = pathOf(name);
    bool loaded = false;
    LoadFileContent whole;
    const Stamp read = stampOf(path);
    try {
        whole = LeerFicheroCargas(path, fileSettings(), QDate::currentDate(), cipher());
        loaded = loadedWhole(whole);
    } catch (const LoadFileError& e) {
        LogWrite(QStringLiteral(": LOAD FILE: ") + e.text());
    }
    // One set aside stays exactly as it is until someone looks.
    if (loaded && !setAsideReason(path) && stampOf(path) == read && LoadFileAside::removeLoadedWhole(path)) {
        LogWrite(QStringLiteral(": LOAD FILE: %1 deleted: loaded whole").arg(name));
        // Its console may have ended before it wrote the file's log: the
        // log is all that is left of the file, so it is written here (a
        // record that console had written already is replaced, not
        // repeated).
        if (m_settings.treatmentLog) {
            ConsoleContent content;
            content.reset(std::move(whole));
            TreatmentLog::Start start;
            tellTreatmentLog(TreatmentLog::write(content, path, m_settings.logFolder, fileSettings(), cipher(), start));
            TreatmentLog::forget(m_settings.logFolder, path);
        }
    }
    m_claims->giveBack(name);
}

LoadFileClaims::Settle LoadFileConsole::journalSettler()
{
    // Read with the settings of the moment it is needed: the claims live
    // no longer than this console (its destructor ends them first).
    return [this](const QString& loadFile) { return settleLeftJournal(loadFile); };
}

QList<QByteArray> LoadFileConsole::resultsPieces()
{
    return m_content.resultsPieces(fileSettings(), cipher());
}

bool LoadFileConsole::setAside(const QString& path, const QString& reason, bool told)
{
    if (!QFileInfo::exists(path))
        return false;
    const bool shared = folder().setAside(path, reason, told);
    emit filesChanged();
    return shared;
}

void LoadFileConsole::finishIfLoaded()
{
    if (m_content.lines().isEmpty() || m_filePath.isEmpty())
        return;
    EscribirLogTratamiento();
    // A file set aside stays exactly as it is until someone changes it; so
    // does one only opened to be fixed.
    if (m_shownToFix || setAsideReason(m_filePath))
        return;
    const bool done = ui_ficFinalizado();
    bool deleted = false;
    // Deleted only as read: a load written into it since would be lost.
    if (done && m_settings.deleteLoaded && fileStillAsRead(m_filePath)) {
        // Loaded whole and gone: nothing is left for its marks to say.
        deleted = LoadFileAside::removeLoadedWhole(m_filePath);
        if (deleted) {
            forgetTreatmentLog(); // a later file of this name has a log record of its own
            m_journalFile.clear();
            // Held for a result it could not record: gone loaded whole, it
            // needs none.
            releaseHeld(m_filePath);
        }
        if (!deleted) {
            const QString text = QFileInfo(m_filePath).fileName() + QStringLiteral(" not deleted, error = ")
                + QString::number(errno);
            LogWrite(QStringLiteral(": LOAD FILE: ") + text);
            if (EsModoTodo() && hooks.showError)
                hooks.showError(text);
        }
    }
    if (!deleted) {
        // Kept: its lines marked as they are now, so a loaded line is never
        // loaded again; unfilled lines make the service pass it over until
        // the file changes.
        if (writeResults(m_filePath) && !done)
            folder().rememberPassedOver(m_filePath, m_loads);
    }
    emit fileFinished(QFileInfo(m_filePath).fileName(), deleted);
}

void LoadFileConsole::FinalizarFichero()
{
    finishIfLoaded();
    endRun(false);
}

QString LoadFileConsole::treatmentLogKey() const
{
    return QFileInfo(m_filePath).fileName();
}

void LoadFileConsole::forgetTreatmentLog()
{
    m_logStarts.remove(treatmentLogKey());
    const QString& fileName = m_content.get().fileName;
    TreatmentLog::forget(m_settings.logFolder, fileName.isEmpty() ? m_filePath : fileName);
}

void LoadFileConsole::EscribirLogTratamiento()
{
    if (!m_settings.treatmentLog)
        return;
    tellTreatmentLog(TreatmentLog::write(m_content, m_filePath, m_settings.logFolder, fileSettings(), cipher(),
                                         m_logStarts[treatmentLogKey()]));
}

void LoadFileConsole::tellTreatmentLog(const TreatmentLog::Outcome& outcome)
{
    const QString toldKey = QStringLiteral("log:") + outcome.logPath;
    if (outcome.kind == TreatmentLog::Outcome::Kind::Failed)
        m_notices.tellOnce(toldKey, outcome.failure);
    else if (outcome.kind == TreatmentLog::Outcome::Kind::Written)
        m_notices.forgetTold(toldKey);
}

void LoadFileConsole::BorrarCarga(int loadRow)
{
    if (loadRow < 0 || loadRow >= m_loads.size() || m_run.active())
        return;
    // The file is rewritten only while this console holds it: never over
    // a file another console is filling.
    if (!claimShownFile())
        return;
    const int numCarga = m_loads.at(loadRow).NumCarga;
    m_content.removeLoad(numCarga);
    m_loads.removeAt(loadRow);
    m_shown.clear();
    m_loadRow = m_loads.isEmpty() ? -1 : std::min(loadRow, int(m_loads.size()) - 1);
    EscribirLogTratamiento();
    if (!m_filePath.isEmpty()) {
        if (m_content.lines().isEmpty()) {
            // Nothing of the file is left to load. Gone for good once its
            // folder is synced: a power cut must not bring the deleted
            // loads back for the next console to fill.
            if (QFile::remove(m_filePath))
                syncToDisk(QFileInfo(m_filePath).absolutePath(), true);
            forgetTreatmentLog();
        } else {
            writeResults(m_filePath);
        }
    }
    giveBackClaims();
    const QFileInfo now(m_filePath);
    m_shownStamp = Stamp{now.size(), now.lastModified()}; // what is shown is what it holds
    if (m_loadRow >= 0)
        CargarLineasCarga(m_loadRow);
    emitAll();
}

} // namespace qorv
