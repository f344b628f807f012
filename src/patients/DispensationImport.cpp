/*
 * Takes a patient's dispensed lines from two sources into one in-memory table, which each later
 * step reads and rewrites. CargarInterfazFichero fetches first, then opens the transaction in
 * which known wholesaler lines are dropped, the patient's mark is moved, classifyLine sets ITrata,
 * ITransfer and IProces, and bookPacks turns the transferable lines into stock. GuardarInterface,
 * run as its callback, derives each line's settled state from the same three fields. The order
 * matters: booking needs the classification, and the wholesaler lines must be filtered before the
 * point-of-sale sales join the table.
 */
#include "patients/DispensationImport.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/MemTable.h"
#include "data/Records.h"
#include "patients/TreatmentChecks.h"
#include "settings/Preferences.h"

#include <QMutex>
#include <QSqlQuery>

#include <map>
#include <tuple>

namespace qorv {

namespace {

// Guards g_sourcesFactory, which is replaced and called through the two functions further down.
QMutex g_sourcesMutex;
DispensationSourcesFactory g_sourcesFactory;

const QString kNoLot = QStringLiteral("*****");

// `found` separates a medicine the catalogue lacks from one it holds with zero units or no group.
struct CatalogueEntry {
    bool found = false;
    QString grupo;
    bool spd = false;
    double unidades = 0;
};

CatalogueEntry catalogueEntry(TDM& dm, const QVariant& id)
{
    CatalogueEntry e;
    bool ok = false;
    // Null, empty or non-numeric codes fail the conversion and come back as not found, without a
    // query.
    const qint64 code = id.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return e;
    const auto rows = dm.rows(QStringLiteral("SELECT IDMedAgru AS G, SPD AS S, Unidades AS U FROM Medicamento "
                                             "WHERE idMedicamento = :m"),
                              {{QStringLiteral("m"), code}});
    if (rows.empty())
        return e;
    e.found = true;
    e.grupo = rows.front().value(QStringLiteral("G")).toString();
    e.spd = rows.front().value(QStringLiteral("S")).toInt() != 0;
    e.unidades = rows.front().value(QStringLiteral("U")).toDouble();
    return e;
}

// A serial number counts as received when the patient has it for this same medicine either in
// stock or on a refill line. The second query runs only when the first finds nothing. Both select
// the constant 1, so a non-null answer means that a row exists.
bool serialAlreadyReceived(TDM& dm, int idPaciente, int idReal, const QString& serie)
{
    const QVariantMap p{{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idReal}, {QStringLiteral("s"), serie}};
    if (!dm.fgleerdato(QStringLiteral("SELECT 1 FROM Inventario WHERE idPaciente = :p AND IdMedicamentoReal = :m "
                                      "AND NSerie = :s LIMIT 1"),
                       p)
             .isNull())
        return true;
    return !dm.fgleerdato(
                  QStringLiteral("SELECT 1 FROM RecargaLinea L INNER JOIN Recarga R ON R.idRecarga = L.IDRECARGA "
                                 "WHERE R.idPaciente = :p AND L.IDMEDICAMENTOR = :m AND L.NSERIE = :s LIMIT 1"),
                  p)
                .isNull();
}

// Sorts one line in stages, each overwriting the result of the one before. IProces ends as 2 when
// the catalogue knows the code, 3 when the line falls back on its own code, 4 or 5 when an active
// treatment line takes it, and 6 when its serial number was already received. ITrata says that the
// treatment uses the medicine, ITransfer that the pack may be booked without asking.
void classifyLine(TDM& dm, int idPaciente, MemTable& lineas, int row, int iGrupoHomogeneo)
{
    auto set = [&](const char* field, const QVariant& v) { lineas.setValue(row, QString::fromLatin1(field), v); };
    set("IProces", 1);
    QString dispensed = lineas.value(row, QStringLiteral("IdMedicamentoInt")).toString().trimmed();
    // The dispensed medicine is the catalogue's, whichever form of its code
    // the sale carries (the point of sale's six digits get their check
    // digit; a catalogue typed by hand holds the six): named by the code the
    // catalogue holds, its group, units and treatment lines are found.
    if (const std::optional<qint64> known = CodigoEnCatalogo(dm.mainDb(), dispensed, PaisPreferencias());
        known && QString::number(*known) != dispensed) {
        dispensed = QString::number(*known);
        set("IdMedicamentoInt", dispensed);
    }
    bool numeric = false;
    const qint64 dispensedCode = dispensed.toLongLong(&numeric);
    // The range test comes before the casts to int below: a longer code such as 8470001234567
    // would be cut to an unrelated number and could match the wrong medicine.
    if (!numeric || dispensedCode <= 0 || dispensedCode > std::numeric_limits<int>::max()) {
        // A code that is no medication id matches no treatment; the line is
        // kept for the pharmacist, not lost with the whole import.
        if (lineas.value(row, QStringLiteral("IdMedicamento")).isNull())
            set("IdMedicamento", -999999);
        set("IProces", 3);
        return;
    }
    QVariant key = dispensed;
    const int six = TratamientoPorCodigoSeis(dm, idPaciente, int(dispensedCode));
    // -99999 is the answer for no match here. It is not the -999999 written above for a line
    // without a usable code, so the two must not be merged.
    if (six != -99999) {
        // The code found through the treatment replaces the dispensed one only when the catalogue
        // does not hold the latter. Otherwise the line keeps what was really dispensed, and the
        // found code serves just to look up the group.
        if (!catalogueEntry(dm, dispensed).found)
            set("IdMedicamentoInt", QString::number(six));
        key = six;
    }
    const CatalogueEntry keyEntry = catalogueEntry(dm, key);
    if (keyEntry.found) {
        // Read again from the line, because the step above may have replaced the dispensed code.
        const int intCode = lineas.value(row, QStringLiteral("IdMedicamentoInt")).toString().toInt();
        set("IdMedicamento",
            ComprobarTratamientosMedicamento(dm, idPaciente, intCode, keyEntry.grupo, iGrupoHomogeneo));
        set("IProces", 2);
    }
    // Still without a treatment medicine, the line takes its own dispensed code, so that the
    // lookups below have a medicine to work with.
    if (lineas.value(row, QStringLiteral("IdMedicamento")).isNull()) {
        set("IdMedicamento", lineas.value(row, QStringLiteral("IdMedicamentoInt")).toString().toInt());
        set("IProces", 3);
    }
    const int med = lineas.value(row, QStringLiteral("IdMedicamento")).toInt();
    // From here the treatment medicine decides, which may differ from the dispensed one when the
    // match went through the group.
    const CatalogueEntry medEntry = catalogueEntry(dm, med);
    if (medEntry.found) {
        const auto lines = dm.rows(QStringLiteral("SELECT IACTTRAT AS A, SPDP AS P FROM SPD WHERE IdPaciente = :p "
                                                  "AND idMedicamento = :m ORDER BY id"),
                                   {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), med}});
        // True when the dispensed medicine is the treatment's own. With treatment medicine 700001,
        // a dispensed 700001 gives true and its packs are booked at once; a dispensed 700002
        // matched to it gives false, and the line waits for reconciliation.
        const bool own = QString::number(med) == lineas.value(row, QStringLiteral("IdMedicamentoInt")).toString();
        // The loop does not stop at the first active line, so the last one that qualifies sets
        // IProces. Within one line, SPDP equal to 1 is tested second and therefore wins over the
        // medicine's own SPD flag.
        for (const QVariantMap& l : lines) {
            if (l.value(QStringLiteral("A")).toInt() != 1)
                continue;
            if (medEntry.spd) {
                set("ITrata", true);
                set("ITransfer", own);
                set("IProces", 4);
            }
            if (!l.value(QStringLiteral("P")).isNull() && l.value(QStringLiteral("P")).toInt() == 1) {
                set("ITrata", true);
                set("ITransfer", own);
                set("IProces", 5);
            }
        }
    }
    // This check comes last because it must undo a treatment match: with both flags cleared,
    // bookPacks passes over the line and the pack does not enter the stock twice. Lines without a
    // serial number cannot be recognised this way and keep their earlier result.
    const QString serie = lineas.value(row, QStringLiteral("Nserie")).toString();
    if (!serie.isEmpty()
        && serialAlreadyReceived(dm, idPaciente,
                                 lineas.value(row, QStringLiteral("IdMedicamentoInt")).toString().toInt(), serie)) {
        set("ITrata", false);
        set("ITransfer", false);
        set("IProces", 6);
    }
}

// Adds one stock row for each pack, not one for each line: iUnidades 3 with 30 units in the
// catalogue gives three rows of 30 remaining units. A count of zero or less adds none.
void bookPacks(TDM& dm, int idPaciente, const MemTable& lineas, const QDateTime& now)
{
    for (int row = 0; row < lineas.rowCount(); ++row) {
        // Both flags are needed. A line with ITrata alone is left for the pharmacist to settle.
        if (!lineas.value(row, QStringLiteral("ITrata")).toBool()
            || !lineas.value(row, QStringLiteral("ITransfer")).toBool())
            continue;
        // The row carries two medicines: idMedicamento is the treatment's, IdMedicamentoReal the
        // one dispensed. serialAlreadyReceived searches by the latter, so a later import
        // recognises the pack.
        const QVariant med = lineas.value(row, QStringLiteral("IdMedicamento"));
        const CatalogueEntry e = catalogueEntry(dm, med);
        if (!e.found)
            continue;
        QString lote = lineas.value(row, QStringLiteral("Lote")).toString();
        if (lote.isEmpty())
            lote = kNoLot;
        const int packs = lineas.value(row, QStringLiteral("iUnidades")).toInt();
        for (int i = 0; i < packs; ++i)
            runQuery(dm.mainDb(),
                     QStringLiteral("INSERT INTO Inventario (idPaciente, idMedicamento, Lote, NSerie, Caducidad, "
                                    "CantidadRestante, IdMedicamentoReal, FechaAsignacion, TipoAsignacion) "
                                    "VALUES (:p, :m, :l, :s, :c, :q, :r, :f, 3)"),
                     {{QStringLiteral("p"), idPaciente},
                      {QStringLiteral("m"), med.toInt()},
                      {QStringLiteral("l"), lote},
                      {QStringLiteral("s"), lineas.value(row, QStringLiteral("Nserie"))},
                      {QStringLiteral("c"), lineas.value(row, QStringLiteral("Fcaducidad")).toDate()},
                      {QStringLiteral("q"), e.unidades},
                      {QStringLiteral("r"), lineas.value(row, QStringLiteral("IdMedicamentoInt")).toString().toInt()},
                      {QStringLiteral("f"), now}});
    }
}

// What tells one wholesaler line from another: product, units, lot, serial
// number, sale time and expiry.
using WholesalerKey = std::tuple<QString, int, QString, QString, QDateTime, QDate>;

// The wholesaler's lines in `lineas` that an earlier import of the patient
// took in already are dropped, one line for one kept record; the rest are
// kept as taken. Lines without a sale time are left as they are. Records
// sold before `desde` are no longer asked for and are forgotten.
void dropWholesalerLinesTaken(QSqlDatabase db, int idPaciente, MemTable& lineas, const QDateTime& desde)
{
    runQuery(db, QStringLiteral("DELETE FROM IntMayoristaTomada WHERE IDPaciente = :p AND FVenta < :d"),
             {{QStringLiteral("p"), idPaciente}, {QStringLiteral("d"), desde}});
    // Counts equal records instead of just noting that one exists, since a patient can be sold the
    // same thing twice with identical data.
    std::map<WholesalerKey, int> held;
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT IDMedicamento, Cantidad, Lote, Nserie, FVenta, FCaducidad "
                                          "FROM IntMayoristaTomada WHERE IDPaciente = :p"),
                           {{QStringLiteral("p"), idPaciente}});
    while (q.next())
        ++held[WholesalerKey{q.value(0).toString(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                             dbToDateTime(q.value(4)), dbToDate(q.value(5))}];
    q.finish();
    // Runs from the last row to the first, so that removing a row does not shift those still to be
    // visited.
    for (int row = lineas.rowCount() - 1; row >= 0; --row) {
        const QDateTime venta = lineas.value(row, QStringLiteral("FVenta")).toDateTime();
        if (!venta.isValid())
            continue;
        const WholesalerKey key{lineas.value(row, QStringLiteral("IdMedicamentoInt")).toString(),
                                lineas.value(row, QStringLiteral("iUnidades")).toInt(),
                                lineas.value(row, QStringLiteral("Lote")).toString(),
                                lineas.value(row, QStringLiteral("Nserie")).toString(),
                                venta,
                                lineas.value(row, QStringLiteral("Fcaducidad")).toDate()};
        if (const auto h = held.find(key); h != held.end() && h->second > 0) {
            // Each record cancels a single line: with one record held and two identical lines
            // sent, the lower line is dropped and the upper one is kept and recorded.
            --h->second;
            lineas.remove(row);
            continue;
        }
        // The record is written from the same values that form the key, so the next import finds
        // it equal. It belongs to the caller's transaction: if the import fails, the line is not
        // remembered as taken. `held` is not raised, so equal new lines in one delivery are all
        // kept.
        runQuery(
            db,
            QStringLiteral("INSERT INTO IntMayoristaTomada (IDPaciente, IDMedicamento, Cantidad, Lote, Nserie, FVenta, "
                           "FCaducidad) VALUES (:p, :m, :q, :l, :s, :v, :c)"),
            {{QStringLiteral("p"), idPaciente},
             {QStringLiteral("m"), std::get<0>(key)},
             {QStringLiteral("q"), std::get<1>(key)},
             {QStringLiteral("l"), std::get<2>(key)},
             {QStringLiteral("s"), std::get<3>(key)},
             {QStringLiteral("v"), venta},
             {QStringLiteral("c"), std::get<5>(key)}});
    }
}

} // namespace

void setDispensationSourcesFactory(DispensationSourcesFactory factory)
{
    QMutexLocker lock(&g_sourcesMutex);
    g_sourcesFactory = std::move(factory);
}

std::unique_ptr<DispensationSources> makeDispensationSources()
{
    QMutexLocker lock(&g_sourcesMutex);
    // The factory runs with the mutex locked, so it must not call either of these two functions
    // itself: the lock is not recursive and the thread would wait for itself.
    return g_sourcesFactory ? g_sourcesFactory() : nullptr;
}

// The same two moments are given as times and as text. For 5 March 2024 at 14:07:09 the text is
// 05032024140709 with the day first and 20240305140709 otherwise; without a watermark the period
// then starts on 4 March at 00:00.
ImportPeriod PeriodoImportacion(const QDateTime& watermark, bool dayFirst, const QDateTime& now)
{
    ImportPeriod p;
    p.desde = watermark.isValid() ? watermark : QDateTime(now.date().addDays(-1), QTime(0, 0));
    p.hasta = now;
    const QString format = dayFirst ? QStringLiteral("ddMMyyyyHHmmss") : QStringLiteral("yyyyMMddHHmmss");
    p.desdeTexto = p.desde.toString(format);
    p.hastaTexto = p.hasta.toString(format);
    return p;
}

QDateTime MarcaTrasLineas(const MemTable& lineas)
{
    const QDateTime floor(QDate(2000, 1, 1), QTime(0, 0));
    QDateTime latest = floor;
    for (int row = 0; row < lineas.rowCount(); ++row) {
        const QDateTime v = lineas.value(row, QStringLiteral("FVenta")).toDateTime();
        if (v.isValid() && v > latest)
            latest = v;
    }
    // The extra second puts the mark past the latest sale: a last sale at 10:15:30 gives 10:15:31.
    // An unmoved floor means that no line had a usable time, and the invalid result tells the
    // caller so.
    return latest == floor ? QDateTime() : latest.addMSecs(1000);
}

void CargarInterfazFichero(TDM& dm, int idPaciente, MemTable& lineas, DispensationSources& sources,
                           const QDateTime& now, const ImportProgress& progress,
                           const std::function<void(MemTable&)>& inTransaction, SalesNotStored* notStored)
{
    // On this return and the next one the callback is not run, so the caller's import result keeps
    // its initial state.
    if (!sources.wholesalerOn() && !sources.pointOfSaleOn())
        return;
    const auto patient = dm.rows(
        QStringLiteral("SELECT DNI AS DNI, FIntefaceTer AS W FROM Paciente WHERE idPaciente = :p"),
        {{QStringLiteral("p"), idPaciente}});
    if (patient.empty())
        return;
    const QString dni = patient.front().value(QStringLiteral("DNI")).toString();
    // One date format serves both sources; the day-first form is used only while the point of sale
    // is on.
    const bool dayFirst = sources.pointOfSaleOn() && sources.dayFirstPeriods();
    const ImportPeriod period = PeriodoImportacion(dbToDateTime(patient.front().value(QStringLiteral("W"))), dayFirst,
                                                   now);
    auto step = [&](const QString& text) {
        if (progress)
            progress(text);
    };

    // The fetch: nothing of ours is written yet.
    SalesNotStored unstored;
    if (sources.wholesalerOn()) {
        step(QStringLiteral("Mayorista"));
        sources.wholesalerLines(idPaciente, period.desdeTexto, period.hastaTexto, lineas, dni.toUpper());
        // The identity is asked in capitals first and in small letters only when that brought
        // nothing: X12a is sent as X12A, then as x12a. Only ASCII letters are lowered.
        if (lineas.isEmpty()) {
            QString lower = dni;
            for (QChar& c : lower)
                if (c.unicode() < 128)
                    c = c.toLower();
            sources.wholesalerLines(idPaciente, period.desdeTexto, period.hastaTexto, lineas, lower);
        }
        sources.completePatientData(lineas);
    }
    if (sources.pointOfSaleOn()) {
        step(QStringLiteral("Punto de venta"));
        LogWrite(QStringLiteral(": INT Carga desde fichero  Paciente: ") + QString::number(idPaciente));
        // The sales are stored in transactions of their own before ours begins, so a failure
        // further down does not undo them. `notStored` is filled straight away for the same
        // reason: the caller has it even if a later step throws.
        unstored = sources.importSales(idPaciente, period.desdeTexto, period.hastaTexto, dni.toUpper());
        if (notStored)
            *notStored = unstored;
    }

    step(QStringLiteral("Inventario"));
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    // The wholesaler's lines move the mark even when every one of them was
    // taken in by an earlier import of the same period.
    const QDateTime wholesalerMark = MarcaTrasLineas(lineas);
    // Noted before the filter below, which may empty the table although the wholesaler did answer.
    const bool wholesalerSent = !lineas.isEmpty();
    if (sources.wholesalerOn())
        dropWholesalerLinesTaken(db, idPaciente, lineas, period.desde);
    if (sources.pointOfSaleOn()) {
        // The point-of-sale sales join only after the filter. Taken earlier, they would be
        // compared with the wholesaler's records and recorded among them.
        sources.takeSales(idPaciente, dni, lineas, period.desde, period.hasta);
        LogWrite(QStringLiteral(": INT Fin Carga desde fichero  Paciente: ") + QString::number(idPaciente));
    }
    // The next import starts at the mark: it passes the sales taken in, now
    // or by an earlier import (a period sent again), and never a sale that
    // was handed over but not stored, which the next import asks for again.
    QDateTime mark = MarcaTrasLineas(lineas);
    if (wholesalerMark.isValid() && (!mark.isValid() || wholesalerMark > mark))
        mark = wholesalerMark;
    // Sales sent again but already taken in are not in `lineas`, yet the mark may pass them. With
    // lines giving 09:30:01 and such a sale at 10:00:00, the mark becomes 10:00:01. A time outside
    // the period is ignored.
    const QDateTime held = unstored.latestHeld;
    const bool heldInPeriod = held.isValid() && held >= period.desde && held <= period.hasta;
    if (heldInPeriod && (!mark.isValid() || held.addMSecs(1000) > mark))
        mark = held.addMSecs(1000);
    // These limits come after every step that raises the mark, or a later rise would skip an
    // unstored sale. With a mark of 10:00:01 and an unstored sale at 09:40:00, the next import
    // starts at 09:40:00. An unstored sale without a time clears the mark, and the patient keeps
    // the one already saved.
    if (unstored.withoutTime)
        mark = QDateTime();
    else if (unstored.earliest.isValid() && mark.isValid() && mark > unstored.earliest)
        mark = unstored.earliest;
    // What earlier imports took in before the period's start is forgotten
    // (both sources are asked from the start on), so the mark never goes
    // back past it: a bad line older than that, of this customer or of
    // another one left in the folder, would have both sources send again
    // sales that are then booked a second time.
    if (mark.isValid() && mark < period.desde)
        mark = period.desde;
    if ((!lineas.isEmpty() || wholesalerSent || heldInPeriod) && mark.isValid())
        runQuery(db, QStringLiteral("UPDATE Paciente SET FIntefaceTer = :w WHERE idPaciente = :p"),
                 {{QStringLiteral("w"), mark}, {QStringLiteral("p"), idPaciente}});
    const int iGrupoHomogeneo = Preferences ? Preferences->IGrupoHomogeneo : 0;
    // Every line is classified before the first pack is booked, so serial numbers are compared
    // with what was there before this import's own stock rows.
    for (int row = 0; row < lineas.rowCount(); ++row)
        classifyLine(dm, idPaciente, lineas, row, iGrupoHomogeneo);
    bookPacks(dm, idPaciente, lineas, now);
    // The callback sees the final flags, and an exception from it leaves before the commit, so the
    // booked packs and the new mark are not committed without the import's rows.
    if (inTransaction)
        inTransaction(lineas);
    tx.commit();
}

ImportResult GuardarInterface(TDM& dm, MemTable& lineas, const QDateTime& now)
{
    ImportResult result;
    result.lines = lineas.rowCount();
    // Without lines no Interface row is written; the outcome stays NoLines and the id 0.
    if (lineas.isEmpty())
        return result;
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    const TUsuario* user = dm.Usuario();
    // The header row takes its patient from the first line, so the lines are expected to belong to
    // one patient. Each detail row still stores the patient of its own line.
    const int idPaciente = lineas.value(0, QStringLiteral("iDPaciente")).toInt();
    const QVariant nombre = dm.fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"),
                                          {{QStringLiteral("p"), idPaciente}});
    result.fecha = now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    QSqlQuery ins = runQuery(
        db, QStringLiteral("INSERT INTO Interface (Autor, Categoria, Fecha, Dia) VALUES (:a, :c, :f, :d)"),
        {{QStringLiteral("a"), user ? user->Usuario.toUpper() : QString()},
         {QStringLiteral("c"), nombre},
         {QStringLiteral("f"), now},
         {QStringLiteral("d"), result.fecha}});
    result.idInterface = ins.lastInsertId().toInt();
    bool pending = false;
    for (int row = 0; row < lineas.rowCount(); ++row) {
        const QVariantMap l = lineas.row(row);
        const bool itrata = rowValue(l, QStringLiteral("ITrata")).toBool();
        const bool itransfer = rowValue(l, QStringLiteral("ITransfer")).toBool();
        const int iproces = rowValue(l, QStringLiteral("IProces")).toInt();
        QVariant idTra = rowValue(l, QStringLiteral("IdMedicamento"));
        QVariant descTra = dm.fgleerdato(
            QStringLiteral("SELECT CASE WHEN IFNULL(DescUsuario,'') <> '' THEN DescUsuario "
                           "ELSE IFNULL(Medicamento,'') || ' ' || IFNULL(Descripcion,'') END "
                           "FROM Medicamento WHERE idMedicamento = :m"),
            {{QStringLiteral("m"), idTra}});
        // A line is settled when its pack was booked. The cases below also settle lines that the
        // treatment does not use, which leaves just one kind open: ITrata set without ITransfer.
        bool fin = itrata && itransfer;
        QVariant accion;
        // A pack received before is closed with action 10 and, unlike other lines outside the
        // treatment, keeps a medicine and a description. Where the treatment code is missing or
        // -999999, the dispensed code and the article's name stand in.
        if (!itransfer && !itrata && iproces == 6) {
            fin = true;
            accion = 10;
            if (idTra.isNull() || idTra.toInt() == -999999)
                idTra = rowValue(l, QStringLiteral("IdMedicamentoInt")).toString().toInt();
            if (descTra.toString().isEmpty())
                descTra = rowValue(l, QStringLiteral("nomArticulo"));
        }
        if (!itrata) {
            fin = true;
            if (iproces != 6) {
                // The empty treatment medicine is what the count at the end looks for, so clearing
                // it here decides between Done and WithoutTreatment.
                idTra = QVariant();
                descTra = QVariant();
            }
        }
        if (!fin)
            pending = true;
        runQuery(
            db,
            QStringLiteral("INSERT INTO InterfaceDet (IDInterface, Idpaciente, RefPaciente, DNI, Nombre, Categoria, "
                           "IdmedicamentoTra, DescMediTra, IdmedicamentoInt, DescMediInt, itrata, iTransfer, Lote, "
                           "NSerie, Fcaducidad, Fventa, Unidades, ifintra, iAccion) VALUES (:i, :p, :r, :dni, :n, :n, "
                           ":mt, :dt, :mi, :di, :t, :x, :l, :s, :c, :v, :u, :f, :a)"),
            {{QStringLiteral("i"), result.idInterface},
             {QStringLiteral("p"), rowValue(l, QStringLiteral("iDPaciente"))},
             {QStringLiteral("r"), rowValue(l, QStringLiteral("RefPaciente"))},
             {QStringLiteral("dni"), rowValue(l, QStringLiteral("DNI"))},
             {QStringLiteral("n"), rowValue(l, QStringLiteral("Nombre"))},
             {QStringLiteral("mt"), idTra},
             {QStringLiteral("dt"), descTra},
             {QStringLiteral("mi"), rowValue(l, QStringLiteral("IdMedicamentoInt"))},
             {QStringLiteral("di"), rowValue(l, QStringLiteral("nomArticulo"))},
             {QStringLiteral("t"), itrata},
             {QStringLiteral("x"), itransfer},
             {QStringLiteral("l"), rowValue(l, QStringLiteral("Lote"))},
             {QStringLiteral("s"), rowValue(l, QStringLiteral("Nserie"))},
             {QStringLiteral("c"), rowValue(l, QStringLiteral("Fcaducidad")).toDate()},
             {QStringLiteral("v"), rowValue(l, QStringLiteral("FVenta")).toDateTime()},
             {QStringLiteral("u"), rowValue(l, QStringLiteral("iUnidades"))},
             {QStringLiteral("f"), fin},
             {QStringLiteral("a"), accion}});
    }
    tx.commit();
    // Pending comes first: one open line is enough, even when others have no treatment medicine.
    // Lines closed as already received have a code and do not count as without treatment.
    if (pending) {
        result.outcome = ImportOutcome::Pending;
    } else {
        const QVariant sinTrata = dm.fgleerdato(
            QStringLiteral("SELECT COUNT(*) FROM InterfaceDet WHERE IDInterface = :i "
                           "AND IdmedicamentoTra IS NULL"),
            {{QStringLiteral("i"), result.idInterface}});
        result.outcome = sinTrata.toInt() > 0 ? ImportOutcome::WithoutTreatment : ImportOutcome::Done;
    }
    return result;
}

ImportResult ImportarDispensaciones(TDM& dm, int idPaciente, DispensationSources& sources, const QDateTime& now,
                                    const ImportProgress& progress)
{
    if (progress)
        progress(QStringLiteral("Programa de interfaz"));
    // The program runs before the lines are fetched, and the fields are defined before the table
    // is filled, since the later steps address the columns by name.
    sources.runInterfaceProgram();
    MemTable lineas(QStringLiteral("Lineas"));
    sources.defineLines(lineas);
    ImportResult result;
    SalesNotStored unstored;
    CargarInterfazFichero(
        dm, idPaciente, lineas, sources, now, progress, [&](MemTable& l) { result = GuardarInterface(dm, l, now); },
        &unstored);
    // Set after the call because the callback replaces the whole result. An import that brought no
    // lines still reports its unstored sales and notices this way.
    result.salesNotStored = unstored.lines;
    result.programNotices = sources.programNotices();
    return result;
}

} // namespace qorv
