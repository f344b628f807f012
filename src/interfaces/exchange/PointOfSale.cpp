/*
 * Brings sales from a pharmacy's point-of-sale program into the database, and from there into the
 * lines of a patient's import. The program may be started and waited for; the files it leaves in
 * the exchange folder are moved aside, read line by line and stored in IntCargaFic. When a
 * patient's import takes its sales, they pass to IntCargaFicTomada, and both tables together tell
 * whether a line sent again is already known. Reading goes on after bad lines and bad files, and
 * the result carries what failed and from what time, so that the caller does not move past it.
 */
#include "interfaces/exchange/PointOfSale.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "data/CalcFields.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/MemTable.h"
#include "interfaces/exchange/WholesalerClient.h"
#include "rules/ExchangeFile.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <memory>
#include <tuple>

namespace qorv {

namespace {

// Attempts at a free "ventas_<n>.txt" name before the move is given up.
constexpr int kPosMoveAttempts = 10000;

// Marks a problem of one line, or of a file that cannot be read. Inside posStoreFile the
// distinction matters: this type is caught per line, while a database error passes through and
// ends the file.
class PosLineError : public std::runtime_error {
public:
    explicit PosLineError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

PosWait posWaitFor(const QString& program, PosRunner& runner, int waitSeconds)
{
    // The wait goes by executable name and not by process number, so another running copy of the
    // same program also prolongs it.
    const QString exe = QFileInfo(program).fileName();
    // The runner's clock starts when the runner is made, so the wait is measured as a difference
    // from this reading.
    const qint64 startMs = runner.elapsedMs();
    while (runner.running(exe)) {
        // The cancel function is optional. It is asked before the time limit, so a cancelled wait
        // is reported as cancelled even if the time has run out too.
        if (runner.cancelled && runner.cancelled()) {
            LogWrite(QStringLiteral(": INT espera cancelada: ") + exe);
            return PosWait::Cancelled;
        }
        // Widened before multiplying, so a very long wait set in the preferences cannot overflow
        // an int; the usual 600 gives 600000 ms. Giving up does not stop the program, which goes
        // on running.
        if (runner.elapsedMs() - startMs >= qint64(waitSeconds) * 1000) {
            LogWrite(QStringLiteral(": INT el programa sigue en marcha pasado el tiempo de espera: ") + exe);
            return PosWait::TimedOut;
        }
        runner.pause();
    }
    return PosWait::Ended;
}

// Starts the program and waits for it. A process number of 0 or less means it did not start, and
// then there is no wait at all.
PosWait posRun(const QString& program, const QStringList& arguments, PosRunner& runner, int waitSeconds)
{
    runner.lastPid = runner.start(program, arguments);
    PosWait w = PosWait::StartFailed;
    if (runner.lastPid <= 0)
        LogWrite(QStringLiteral(": INT no se pudo iniciar ") + program);
    else
        w = posWaitFor(program, runner, waitSeconds);
    // Called after a failed start as well as after a wait, so whatever the runner put on screen
    // can be taken away in each case.
    if (runner.done)
        runner.done();
    return w;
}

// Reads fourteen digits, as in "20240305143000" for 5 March 2024 at 14:30:00. Any other form gives
// an invalid time, which callers must test for.
QDateTime posSaleTime(const QString& text)
{
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyyMMddHHmmss"));
}

// What tells one sale from another: the program sends no ticket or line
// number, so two lines alike in all of these are two sales only when they
// come as two lines.
struct PosSale {
    QVariant idPaciente;
    QString code;
    int cantidad = 0;
    QString lote;
    QString nserie;
    QDateTime venta;
    QDate caducidad;
    // Holds the same seven values that posSalesHeld compares in the database; a field added to one
    // has to be added to the other. The control character between them keeps neighbours apart, so
    // code "12" with quantity 3 differs from code "1" with quantity 23.
    QString key() const
    {
        return QStringList{idPaciente.toString(), code, QString::number(cantidad), lote, nserie, dbDateTime(venta),
                           dbDate(caducidad)}
            .join(QChar(0x1f));
    }
    // The names are shared by the count in posSalesHeld and the insertion into IntCargaFicTomada,
    // so both statements depend on them.
    QVariantMap params() const
    {
        return {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), code},   {QStringLiteral("q"), cantidad},
                {QStringLiteral("l"), lote},       {QStringLiteral("s"), nserie}, {QStringLiteral("v"), venta},
                {QStringLiteral("c"), caducidad}};
    }
};

// How many of this sale the system already holds: waiting in IntCargaFic or
// taken in by the patient's import.
int posSalesHeld(TDM& dm, const PosSale& sale)
{
    // Used for both tables with one set of parameters. A missing lot or serial number counts as
    // equal to an empty one, so it does not matter which of the two a row was stored with.
    const QString where = QStringLiteral(
        " WHERE IDPaciente = :p AND IDMedicamento = :m AND Cantidad = :q "
        "AND IFNULL(Lote, '') = IFNULL(:l, '') AND IFNULL(Nserie, '') = IFNULL(:s, '') "
        "AND FVenta = :v AND FCaducidad = :c");
    return dm
        .fgleerdato(QStringLiteral("SELECT (SELECT COUNT(*) FROM IntCargaFic") + where
                        + QStringLiteral(") + (SELECT COUNT(*) FROM IntCargaFicTomada") + where + u')',
                    sale.params())
        .toInt();
}

// Stores the good sale lines of one file in one transaction and names each
// line that cannot be stored (file, line, field, the line itself) in
// `import`, keeping the earliest sale time among them so that the import's
// mark stays before it. Throws PosLineError when the file cannot be read,
// DatabaseError when the transaction fails.
int posStoreFile(TDM& dm, const QString& path, const QString& shownName, bool unycop, int customer, PosImport& import)
{
    bool ok = false;
    QString why;
    const QStringList lines = LeerLineasTexto(path, &ok, &why);
    if (!ok)
        throw PosLineError(why);
    LogWrite(QStringLiteral(": INT Cargar la tabla udm.DM.TIntCargaFic "));
    Transaction tx(dm.mainDb());
    int stored = 0;
    // The program sends again a period the patient's mark was held in: the
    // n-th line of a sale is new only when fewer than n are held besides
    // those this file stored.
    QHash<QString, int> seen, storedHere;
    // Fields are A, sale time, DNI, code, lot, expiry, serial number and quantity; with Unycop the
    // third and fourth change places. Lines that do not begin with A are passed over.
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(u';');
        // Counts from 1, as the error messages do, and gives an empty text for a field the line
        // lacks, so short lines need no separate check.
        const auto field = [&f](int n) { return n <= f.size() ? f.at(n - 1) : QString(); };
        if (field(1) != QLatin1String("A"))
            continue;
        // Read before the try block because the handler needs it: even a line refused for another
        // field tells when its sale took place.
        const QDateTime venta = posSaleTime(field(2));
        try {
            const auto bad = [&](int n, const QString& what) {
                return PosLineError(QStringLiteral("campo %1 (%2): '%3'").arg(n).arg(what, field(n)));
            };
            const int dniField = unycop ? 4 : 3;
            const int codeField = unycop ? 3 : 4;
            // Upper case here matches CargarVentasPaciente, which looks the sales up by the
            // upper-case DNI.
            const QString dni = field(dniField).trimmed().toUpper();
            if (dni.isEmpty())
                continue;
            const QVariant idPaciente = dm.fgleerdato(
                QStringLiteral("SELECT idPaciente FROM Paciente WHERE DNI = :d LIMIT 1"), {{QStringLiteral("d"), dni}});
            // A sale without DNI, or for someone who is not a patient here, is not an error: it is
            // skipped without a failure and does not hold the mark back.
            if (idPaciente.isNull())
                continue;
            QString code = field(codeField).trimmed();
            if (code.isEmpty())
                throw bad(codeField, QStringLiteral("codigo"));
            // A code of six digits is completed with its check digit, so the same medicine is
            // stored in one form whether or not the file includes that digit. Codes of other
            // lengths are kept as they come.
            if (code.size() == 6) {
                bool digits = false;
                const std::optional<int> check = DigitoControl6(code.toLongLong(&digits));
                if (!digits || !check)
                    throw bad(codeField, QStringLiteral("codigo"));
                code += QString::number(*check);
            }
            bool qtyOk = false;
            const int cantidad = field(8).trimmed().toInt(&qtyOk);
            if (!qtyOk)
                throw bad(8, QStringLiteral("cantidad"));
            // Tested only now, after the patient is known, so a bad time is reported just for
            // lines that concern a patient of the pharmacy.
            if (!venta.isValid())
                throw bad(2, QStringLiteral("fecha de venta"));
            const QDate caducidad = FechaCaducidadDeTexto(field(6).trimmed());
            if (caducidad == FechaCaducidadIlegible())
                throw bad(6, QStringLiteral("caducidad"));
            const QString lote = field(5).trimmed();
            // A text longer than its column is this line's fault, named as
            // the others are, never the file's.
            for (const auto& [n, column, text] :
                 {std::tuple{codeField, "IDMedicamento", code}, std::tuple{5, "Lote", lote},
                  std::tuple{7, "Nserie", field(7).trimmed()}}) {
                // No column comes back when there is no width limit to respect, and then the text
                // passes at any length.
                const SchemaColumn* c = widthLimitedColumn(Schema::builtIn(DatabaseKind::Main),
                                                           QStringLiteral("IntCargaFic"), QLatin1String(column));
                if (c && text.size() > c->size)
                    throw PosLineError(
                        QStringLiteral("campo %1: %2")
                            .arg(n)
                            .arg(TextoDemasiadoLargo(QLatin1String(column), int(c->size), int(text.size()))));
            }
            // An empty lot becomes "*****" before the comparison and not only when storing;
            // otherwise the line sent again would not match the row it made the first time.
            const PosSale sale{idPaciente,         code,  cantidad, lote.isEmpty() ? QStringLiteral("*****") : lote,
                               field(7).trimmed(), venta, caducidad};
            const QString key = sale.key();
            // Rows this file inserted are already in the count, hence the subtraction. With one
            // sale held and three equal lines, the first gives 1 <= 1 and is skipped; the second
            // gives 2 <= 1 and is stored; the third gives 3 <= 2 - 1 and is stored too.
            if (++seen[key] <= posSalesHeld(dm, sale) - storedHere.value(key)) {
                LogWrite(QStringLiteral(": INT venta ya recibida : ") + lines.at(i).left(200));
                // Only the patient being imported counts here, and the latest of their repeated
                // sales is kept.
                if (idPaciente.toInt() == customer && (!import.latestHeld.isValid() || venta > import.latestHeld))
                    import.latestHeld = venta;
                continue;
            }
            insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("IntCargaFic"),
                      {{QStringLiteral("DNI"), dni},
                       {QStringLiteral("IDMedicamento"), sale.code},
                       {QStringLiteral("IDPaciente"), sale.idPaciente},
                       {QStringLiteral("Cantidad"), sale.cantidad},
                       {QStringLiteral("Lote"), sale.lote},
                       {QStringLiteral("Nserie"), sale.nserie},
                       {QStringLiteral("iTrata"), false},
                       {QStringLiteral("FVenta"), sale.venta},
                       {QStringLiteral("FCaducidad"), sale.caducidad}});
            ++storedHere[key];
            ++stored;
        } catch (const PosLineError& e) {
            // Only a line that does not read is named and passed over: a
            // database failure ends the file, rolled back, and it is kept.
            // Worded as the point-of-sale staff know it from the log.
            const QString named = QStringLiteral("Problemas en la Interface  error = %1, linea %2  %3: %4")
                                      .arg(shownName)
                                      .arg(i + 1)
                                      .arg(QString::fromUtf8(e.what()), lines.at(i).left(200));
            // The line goes to the log and to the result in the same words, cut to its first 200
            // characters.
            LogWrite(QStringLiteral(": INT Error tabla udm.DM.TIntCargaFic : ") + named);
            import.failures << named;
            // A failure without a readable time cannot set a limit in time, so it raises a flag
            // instead. The earliest time is taken over all patients in the file, not just the one
            // being imported.
            if (!venta.isValid())
                import.unstoredWithoutTime = true;
            else if (!import.earliestUnstored.isValid() || venta < import.earliestUnstored)
                import.earliestUnstored = venta;
        }
    }
    // Commits the good lines even when others were refused; the refused ones are left to the
    // caller, which keeps the file.
    tx.commit();
    LogWrite(QStringLiteral(": INT FIN Cargar la tabla udm.DM.TIntCargaFic "));
    return stored;
}

} // namespace

PosSettings PosSettings::fromPreferences()
{
    // The key is built once but read on each call, so a changed waiting time counts from the next
    // settings object.
    static const IniKey espera{IniScope::Own, QStringLiteral("PREFERENCES"), QStringLiteral("INTINV_ESPERA"),
                               QStringLiteral("600")};
    PosSettings s;
    // Without loaded preferences the fields keep their defaults; the waiting time comes from its
    // own key and is read either way.
    if (Preferences) {
        s.activo = Preferences->intinv_activo == 1;
        s.filedir = Preferences->intinv_filedir;
        s.runprog = Preferences->intinv_runprog;
        s.nixfarma = Preferences->intinv_NixFarma == 1;
        s.farmatic = Preferences->intinv_Farmatic == 1;
        s.unycop = Preferences->intinv_unycop == 1;
    }
    // At least one second, so a zero or negative entry does not make the wait give up at its first
    // look.
    s.waitSeconds = std::max(1, espera.readInt());
    return s;
}

// Leaves `cancelled` and `done` unset, which is why the waiting code tests them before calling. A
// caller wanting a window with a cancel button supplies its own runner.
PosRunner defaultPosRunner()
{
    PosRunner r;
    r.start = [](const QString& program, const QStringList& arguments) -> qint64 {
        qint64 pid = 0;
        QProcess p;
        p.setProgram(program);
        p.setArguments(arguments);
        // The started program's output is discarded; it runs detached, so it is not tied to the
        // life of this QProcess object.
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        return p.startDetached(&pid) ? pid : 0;
    };
    r.running = [](const QString& exe) { return ProcesoEnEjecucion(exe); };
    r.pause = [] {
        // On the application's main thread a short event loop replaces the sleep, so windows go on
        // repainting and reacting during the wait. Other threads have no windows to serve and
        // simply sleep for the same half second.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            QEventLoop loop;
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            QThread::msleep(500);
        }
    };
    // Shared so that copies of the runner read the same clock; an owner local to this function
    // would be gone when elapsedMs is called.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    r.elapsedMs = [clock] { return clock->elapsed(); };
    return r;
}

PosWait EjecutarProgramaInterfase(const PosSettings& s, PosRunner& runner)
{
    // An argument-driven program is left to ImportarVentasFarmacia, which knows the patient and
    // the period to pass. A path that is not a file counts as nothing to run, not as a failed
    // start.
    if (!s.activo || s.argumentDriven() || !QFileInfo(s.runprog).isFile())
        return PosWait::NotRun;
    return posRun(s.runprog, {}, runner, s.waitSeconds);
}

// Runs the program if it takes arguments, then stores what lies in the exchange folder, including
// files left from before. The wait's outcome is passed on in the result but does not stop the
// reading, so a timeout still takes in the files present.
PosImport ImportarVentasFarmacia(TDM& dm, const PosSettings& s, PosRunner& runner, int idPaciente, const QString& desde,
                                 const QString& hasta, const QString& dni)
{
    PosImport out;
    const QString folder = s.filedir.trimmed();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        out.folderError = QStringLiteral("No se puede crear la carpeta de intercambio: ") + folder;
        LogWrite(QStringLiteral(": INT ") + out.folderError);
        return out;
    }
    if (s.argumentDriven() && QFileInfo(s.runprog).isFile()) {
        // Each value is one argument: blanks or quotes in them stay theirs.
        const QStringList arguments{dni, desde, hasta, QDir(folder).filePath(QStringLiteral("ventasPaci.txt"))};
        LogWrite(QStringLiteral(": INT RunProGram : ") + s.runprog + u' ' + desde + u' ' + hasta);
        out.wait = posRun(s.runprog, arguments, runner, s.waitSeconds);
    }
    const QDir dir(folder);
    const QString ventas = dir.filePath(QStringLiteral("VENTAS"));
    // Listed after the program has run, so its new file is included, and fixed before the loop
    // starts moving files. Subfolders are not listed, so what lies in VENTAS is not read again.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : entries) {
        const QString path = dir.filePath(name);
        if (s.unycop) {
            if (name.startsWith(u'P')) {
                QFile::remove(path);
                continue;
            }
            if (!name.startsWith(u'M')) {
                // Left where it is, and said: a sales file under another
                // name would otherwise go unread without a word.
                out.skipped << Lng(QStringLiteral("ERR_INTINV_FICHERO_NO_LEIDO_UNYCOP"),
                                   QStringLiteral("%1: no se ha leido; de Unycop solo se leen los ficheros de ventas "
                                                  "cuyo nombre empieza por \"M\" (los que empiezan por \"P\" se "
                                                  "borran)"))
                                   .arg(QDir::toNativeSeparators(path));
                LogWrite(QStringLiteral(": INT fichero no leido (Unycop, no empieza por M): ") + name);
                continue;
            }
        }
        if (!QDir().mkpath(ventas)) {
            out.failures << name + QStringLiteral(": no se puede crear ") + ventas;
            // The file has not been opened, so the times of its sales are unknown; the same holds
            // when it cannot be moved.
            out.unstoredWithoutTime = true;
            continue;
        }
        QString moved;
        // Takes the first free number: with ventas_1.txt and ventas_2.txt present, the file
        // becomes ventas_3.txt. Moving it before reading keeps the next import from listing it
        // again.
        for (int n = 1; n <= kPosMoveAttempts && moved.isEmpty(); ++n) {
            const QString target = QDir(ventas).filePath(QStringLiteral("ventas_%1.txt").arg(n));
            if (QFileInfo::exists(target))
                continue;
            if (QFile::rename(path, target))
                moved = target;
            else
                break; // not a taken name: the move itself fails
        }
        if (moved.isEmpty()) {
            out.failures << name + QStringLiteral(": no se puede mover a ") + ventas;
            out.unstoredWithoutTime = true;
            continue;
        }
        try {
            // Remembers where this file's failures begin, both to count them and to place the
            // heading before them.
            const qsizetype failedBefore = out.failures.size();
            out.linesStored += posStoreFile(dm, moved, name, s.unycop, idPaciente, out);
            ++out.filesStored;
            if (out.failures.size() == failedBefore) {
                // Deleted only after posStoreFile has returned, when its transaction is committed.
                // If that function throws, the file stays in VENTAS under its number.
                QFile::remove(moved);
            } else {
                // Lines that could not be stored are not lost with the file:
                // it is kept aside under a name that says so, named first.
                const QString kept = moved.chopped(4) + QStringLiteral("_NO_GUARDADAS.txt");
                // Chopping ".txt" turns ventas_3.txt into ventas_3_NO_GUARDADAS.txt. QFile::rename
                // does not overwrite, so if that name is taken the file keeps its number and the
                // message names the place where it really is.
                const QString where = QFile::rename(moved, kept) ? kept : moved;
                // With two failures from earlier files and three from this one, the text goes in
                // at index 2 and says 3: the count is worked out before the insertion adds an
                // entry.
                out.failures.insert(
                    failedBefore,
                    Lng(QStringLiteral("ERR_INTER_VENTAS_FICHERO_GUARDADO"),
                        QStringLiteral("%1: %2 líneas no se han podido guardar; el fichero se conserva en %3"))
                        .arg(name)
                        .arg(out.failures.size() - failedBefore)
                        .arg(QDir::toNativeSeparators(where)));
            }
        } catch (const std::exception& e) {
            const QString why = name + QStringLiteral(" (") + QFileInfo(moved).fileName() + QStringLiteral("): ")
                + QString::fromUtf8(e.what());
            LogWrite(QStringLiteral(": INT Error tabla udm.DM.TIntCargaFic : ") + why);
            out.failures << why;
            out.unstoredWithoutTime = true; // sales of a file not read: their times are not known
        }
    }
    return out;
}

// Takes the waiting sales of one DNI within the period, both ends included, and adds them to
// `lineas`. Database rows move first and are committed before the table is touched, so a failed
// transaction leaves `lineas` without any of these sales.
void CargarVentasPaciente(TDM& dm, int idPaciente, const QString& dni, MemTable& lineas, const QDateTime& hasta,
                          const QDateTime& desde)
{
    // Fields are defined only for a table not yet in use, so lines already in it, for instance
    // from the wholesaler, stay and take part in the merging below.
    if (!lineas.isActive())
        Cofares_DefLineasFields(lineas);
    // The sales waiting are read where they are taken: another workstation
    // importing the same patient takes each of them once, not both of them.
    Transaction tx(dm.mainDb());
    const auto rows = dm.rows(
        QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("IntCargaFic"), QStringLiteral("i"))
            + QStringLiteral(", p.refPaciente, p.DNI AS PaciDNI, p.Nombre AS PaciNombre "
                             "FROM IntCargaFic i INNER JOIN Paciente p ON i.IDPaciente = p.idPaciente "
                             "WHERE i.DNI = :d ORDER BY i.IDCarga"),
        {{QStringLiteral("d"), dni.toUpper()}});
    std::vector<QVariantMap> taken;
    for (const QVariantMap& r : rows) {
        const QDateTime venta = dbToDateTime(rowValue(r, QStringLiteral("FVenta")));
        // Sales outside the period, or without a readable time, stay in IntCargaFic for a later
        // import.
        if (!venta.isValid() || venta < desde || venta > hasta)
            continue;
        taken.push_back(r);
    }
    {
        // The program is asked for the sales from the period's start on:
        // those taken in before it do not come again and are forgotten; the
        // rest are kept, so that a period sent again books none twice.
        runQuery(dm.mainDb(), QStringLiteral("DELETE FROM IntCargaFicTomada WHERE IDPaciente = :p AND FVenta < :d"),
                 {{QStringLiteral("p"), idPaciente}, {QStringLiteral("d"), desde}});
        // Each sale leaves one table and enters the other within one transaction, so the sum
        // posSalesHeld works out is the same before and after.
        for (const QVariantMap& r : taken) {
            runQuery(dm.mainDb(), QStringLiteral("DELETE FROM IntCargaFic WHERE IDCarga = :id"),
                     {{QStringLiteral("id"), rowValue(r, QStringLiteral("IDCarga"))}});
            const PosSale sale{rowValue(r, QStringLiteral("IDPaciente")),
                               rowValue(r, QStringLiteral("IDMedicamento")).toString(),
                               rowValue(r, QStringLiteral("Cantidad")).toInt(),
                               rowValue(r, QStringLiteral("Lote")).toString(),
                               rowValue(r, QStringLiteral("Nserie")).toString(),
                               dbToDateTime(rowValue(r, QStringLiteral("FVenta"))),
                               dbToDate(rowValue(r, QStringLiteral("FCaducidad")))};
            runQuery(dm.mainDb(),
                     QStringLiteral("INSERT INTO IntCargaFicTomada (IDPaciente, IDMedicamento, Cantidad, Lote, Nserie, "
                                    "FVenta, FCaducidad) VALUES (:p, :m, :q, :l, :s, :v, :c)"),
                     sale.params());
        }
        tx.commit();
    }
    if (taken.empty())
        return;
    // The name of what was sold is the catalogue's medicine's, whichever
    // form of its code the sale carries: a six-digit code gets its check
    // digit above, while a catalogue typed by hand holds the six digits.
    const int pais = PaisPreferencias();
    // Remembers the name per code for this call, empty ones included, so a code absent from the
    // catalogue is looked up once and not for each of its sales.
    QHash<QString, QString> nombres;
    const auto nombreDe = [&](const QString& code) {
        auto it = nombres.constFind(code);
        if (it != nombres.constEnd())
            return *it;
        QString nombre;
        if (const std::optional<qint64> id = CodigoEnCatalogo(dm.mainDb(), code, pais)) {
            const auto m = dm.rows(QStringLiteral("SELECT Medicamento, Descripcion, DescUsuario FROM Medicamento "
                                                  "WHERE idMedicamento = :m"),
                                   {{QStringLiteral("m"), *id}});
            if (!m.empty())
                nombre = MediDescri(rowValue(m.front(), QStringLiteral("Medicamento")).toString(),
                                    rowValue(m.front(), QStringLiteral("Descripcion")).toString(),
                                    rowValue(m.front(), QStringLiteral("DescUsuario")).toString());
        }
        return *nombres.insert(code, nombre);
    };
    for (const QVariantMap& r : taken) {
        const QString code = rowValue(r, QStringLiteral("IDMedicamento")).toString();
        const QDate caducidad = dbToDate(rowValue(r, QStringLiteral("FCaducidad")));
        const QDateTime venta = dbToDateTime(rowValue(r, QStringLiteral("FVenta")));
        // Sales alike in patient, code, lot, serial number and expiry share one line. The sale
        // time is left out of the comparison, so purchases made on different days add up.
        const int at = lineas.locate(QStringList{QStringLiteral("iDPaciente"), QStringLiteral("IdMedicamentoInt"),
                                                 QStringLiteral("Lote"), QStringLiteral("Nserie"),
                                                 QStringLiteral("Fcaducidad")},
                                     QVariantList{idPaciente, code, rowValue(r, QStringLiteral("Lote")),
                                                  rowValue(r, QStringLiteral("Nserie")).toString(), caducidad});
        const int cantidad = rowValue(r, QStringLiteral("Cantidad")).toInt();
        if (at >= 0) {
            // Units are summed and the later sale time is kept: 2 units on Monday and 1 on
            // Thursday give one line of 3 dated Thursday.
            lineas.setValue(at, QStringLiteral("iUnidades"),
                            lineas.value(at, QStringLiteral("iUnidades")).toInt() + cantidad);
            if (venta > lineas.value(at, QStringLiteral("FVenta")).toDateTime())
                lineas.setValue(at, QStringLiteral("FVenta"), venta);
            continue;
        }
        lineas.append({{QStringLiteral("iDPaciente"), rowValue(r, QStringLiteral("IDPaciente"))},
                       {QStringLiteral("RefPaciente"), rowValue(r, QStringLiteral("refPaciente"))},
                       {QStringLiteral("Nombre"), rowValue(r, QStringLiteral("PaciNombre"))},
                       {QStringLiteral("DNI"), rowValue(r, QStringLiteral("PaciDNI"))},
                       {QStringLiteral("codArticulo"), code},
                       {QStringLiteral("IdMedicamentoInt"), code},
                       {QStringLiteral("nomArticulo"), nombreDe(code)},
                       {QStringLiteral("iUnidades"), cantidad},
                       {QStringLiteral("Lote"), rowValue(r, QStringLiteral("Lote"))},
                       {QStringLiteral("Nserie"), rowValue(r, QStringLiteral("Nserie")).toString()},
                       {QStringLiteral("Fcaducidad"), caducidad},
                       {QStringLiteral("FVenta"), venta},
                       {QStringLiteral("ITrata"), false},
                       {QStringLiteral("ITransfer"), false}});
    }
}

// Replaces name, DNI and reference in each line by those of the patient table, found through the
// patient's number. A line whose patient does not exist keeps what it had.
void CompletarDatosPaciente(TDM& dm, MemTable& lineas)
{
    for (int i = 0; i < lineas.rowCount(); ++i) {
        const auto p = dm.rows(QStringLiteral("SELECT Nombre, DNI, refPaciente FROM Paciente WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), lineas.value(i, QStringLiteral("iDPaciente"))}});
        if (p.empty())
            continue;
        lineas.setValues(i,
                         {{QStringLiteral("Nombre"), rowValue(p.front(), QStringLiteral("Nombre"))},
                          {QStringLiteral("DNI"), rowValue(p.front(), QStringLiteral("DNI"))},
                          {QStringLiteral("RefPaciente"), rowValue(p.front(), QStringLiteral("refPaciente"))}});
    }
}

} // namespace qorv
