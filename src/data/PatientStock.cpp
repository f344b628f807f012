/*
 * Keeps the patients' remaining stock in Inventario in step with the load lines in RecargaLinea
 * that draw on it. DescontarInventario takes from one stock row and reports what it took;
 * DevolverMediInventario gives back at most what StockTomadoLinea says the line still holds, and
 * makes the row again if taking had deleted it. Amounts are reckoned as Fractions and stored as
 * doubles. Further routines split and add dose texts, whose cells are separated by ";", and edit
 * the SPD and Inventario rows of a patient. The writers commit as their last step, so an early
 * return commits nothing.
 */
#include "data/PatientStock.h"

#include "base/IniFile.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadReadRows.h"
#include "rules/MedicineIdentity.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"

#include <QDateTime>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace qorv {
namespace {

// A serial number that names a box: "******" marks lots not kept apart.
bool serieDada(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return false;
    // One character other than "*" is enough to name a box.
    for (QChar c : t)
        if (c != u'*')
            return true;
    return false;
}

// Expiry dates are compared by year and month, so 2025-03-01 equals 2025-03-31. An invalid date
// gives an empty text, so two missing dates also match.
QString mes(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM")) : QString();
}

// The largest whole number of portions within `c`, in tablets.
Fraction enteras(const Fraction& c, const Fraction& p)
{
    // With c = 7/4 and p = 1/2, three portions fit and the result is 3/2. Callers check first that
    // p is above 0.
    return Fraction(PorcionesEnteras(c, p)) * p;
}

} // namespace

// Takes stock for load IDRecarga from the first matching row, in id order, of that load's patient,
// and returns the row's id or -1 when none fits. One call touches one row only: asked for 5 from a
// row holding 2, it takes 2, so the caller must read out.Descontado to know what is still owed.
int DescontarInventario(TDM& dm, int IDRecarga, int IDMedicamento, int IDMedicamentoR, double Cantidad,
                        const QString& Lote, const QString& Nserie, const QDate& Cadicidad, StockTaken& out,
                        const Fraction& porcion)
{
    // Cleared before the checks, so a return of -1 does not leave the values of an earlier call.
    out = StockTaken();
    // Written as !(x > 0) so that NaN is refused as well; isfinite stops infinity.
    if (!(Cantidad > 0) || !std::isfinite(Cantidad)) {
        LogWrite(QStringLiteral(": STOCK: cantidad a descontar no valida"));
        return -1;
    }
    QSqlDatabase db = dm.mainDb();
    // Opened before the search, so that choosing the row and changing it belong to one
    // transaction.
    Transaction t(db);
    QSqlQuery q = runQuery(
        db,
        QStringLiteral("SELECT I.idInventario, I.idMedicamento, I.IdMedicamentoReal, I.Lote, I.NSerie, "
                       "I.Caducidad, I.CantidadRestante FROM Recarga R INNER JOIN Inventario I "
                       "ON R.idPaciente = I.idPaciente WHERE R.idRecarga = :r "
                       "AND I.CantidadRestante > 0 ORDER BY I.idInventario"),
        {{QStringLiteral("r"), IDRecarga}});
    // The way of matching goes from strict to loose: a given serial number decides alone;
    // otherwise the real medicine, lot and expiry month must all agree; a lot of "*****" leaves
    // just the prescribed medicine to compare.
    const bool porSerie = serieDada(Nserie);
    const bool porLote = !porSerie && Lote != QLatin1String("*****");
    // A medicine's stock rows may name it by either form of its code.
    const int pais = PaisPreferencias();
    const auto mismo = [pais](int a, int b) {
        return a == b || MismoMedicamento(QString::number(a), QString::number(b), pais);
    };
    int elegido = -1;
    double restante = 0;
    while (q.next()) {
        const int idMed = q.value(1).toInt();
        // An empty real medication means the prescribed one.
        const int real = q.value(2).isNull() ? idMed : q.value(2).toInt();
        bool vale = false;
        if (porSerie)
            vale = q.value(4).toString() == Nserie;
        else if (porLote)
            vale = mismo(real, IDMedicamentoR) && q.value(3).toString() == Lote
                && mes(dbToDate(q.value(5))) == mes(Cadicidad);
        else
            vale = mismo(idMed, IDMedicamento);
        if (!vale)
            continue;
        // A row with less than one whole portion is passed over, so that a remnant does not hide a
        // later usable row: 1/4 tablet left is no use for portions of 1/2. A porcion of 0 turns
        // this off.
        if (porcion > Fraction(0) && PorcionesEnteras(unidadesExactas(q.value(6).toDouble()), porcion) == 0)
            continue;
        elegido = q.value(0).toInt();
        restante = q.value(6).toDouble();
        out.DIDMedicamentR = q.value(2).toInt();
        out.DLote = q.value(3).toString();
        out.DNserie = q.value(4).toString();
        out.Dcaducidad = dbToDate(q.value(5));
        break;
    }
    // The reading query is closed before the same table is written.
    q.finish();
    if (elegido < 0)
        return -1;
    // Exact portions: three thirds or eight eighths taken from one tablet
    // empty the row, leaving no crumb of 0.0001 behind to be taken later.
    const Fraction queda = unidadesExactas(restante);
    Fraction pedido = unidadesExactas(Cantidad);
    // Both the request and the row are cut to whole portions, and the smaller is taken. With
    // portions of 1/2, a request of 3 and a row of 7/4, tomable is 3/2, so 3/2 is taken and 1/4
    // stays in the row.
    if (porcion > Fraction(0)) {
        pedido = enteras(pedido, porcion);
        const Fraction tomable = enteras(queda, porcion);
        if (tomable < pedido)
            pedido = tomable;
    }
    if (pedido < queda) {
        runQuery(db, QStringLiteral("UPDATE Inventario SET CantidadRestante = :c WHERE idInventario = :id"),
                 {{QStringLiteral("c"), (queda - pedido).toDouble()}, {QStringLiteral("id"), elegido}});
        out.Descontado = pedido.toDouble();
    } else {
        // An emptied row is deleted, not kept at 0. Its id is still returned, and
        // DevolverMediInventario can make the row again under that id from the load line.
        runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idInventario = :id"),
                 {{QStringLiteral("id"), elegido}});
        out.Descontado = queda.toDouble();
    }
    t.commit();
    return elegido;
}

// Gives stock taken by a load line back to its Inventario row: the amount asked for, or all the
// line still holds when none is given. Returns false when there is nothing to give back or no
// patient to give it to.
bool DevolverMediInventario(TDM& dm, int IDRecargaLinea, const std::optional<Fraction>& cantidadPedida)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT ")
                               + tableColumns(db, QStringLiteral("RecargaLinea"), QStringLiteral("L"))
                               + QStringLiteral(", R.idPaciente AS R_idPaciente FROM RecargaLinea L "
                                                "LEFT JOIN Recarga R ON R.idRecarga = L.IDRECARGA "
                                                "WHERE L.idRecargaLinea = :id"),
                           {{QStringLiteral("id"), IDRecargaLinea}});
    if (!q.next())
        return false;
    // The keys come in capitals, hence the capital names looked up below. The map is also what
    // remains to read from once the query is finished.
    const QVariantMap linea = filaConsulta(q, ColumnCase::Mayusculas);
    q.finish();
    const QVariant idInv = linea.value(QStringLiteral("IDINVENTARIO"));
    if (idInv.isNull() || idInv.toInt() <= 0)
        return false;
    const Fraction tomado = StockTomadoLinea(linea);
    Fraction cantidad = cantidadPedida ? *cantidadPedida : tomado;
    // Capped so that a line cannot return more than it took: with 3 taken, asking for 5 returns 3
    // and asking for 1 leaves 2.
    if (tomado < cantidad)
        cantidad = tomado;
    // A line already returned in full has StockTomado 0 and stops here, so a second call does not
    // add the stock twice.
    if (!(cantidad > Fraction(0)))
        return false;
    // Lowered together with the stock change, in the same transaction, so that line and stock
    // agree on how much is still out.
    runQuery(db, QStringLiteral("UPDATE RecargaLinea SET StockTomado = :t WHERE idRecargaLinea = :id"),
             {{QStringLiteral("t"), (tomado - cantidad).toDouble()}, {QStringLiteral("id"), IDRecargaLinea}});

    QSqlQuery s = runQuery(db, QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idInventario = :id"),
                           {{QStringLiteral("id"), idInv}});
    if (s.next()) {
        const Fraction nuevo = unidadesExactas(s.value(0).toDouble()) + cantidad;
        s.finish();
        runQuery(db, QStringLiteral("UPDATE Inventario SET CantidadRestante = :c WHERE idInventario = :id"),
                 {{QStringLiteral("c"), nuevo.toDouble()}, {QStringLiteral("id"), idInv}});
    } else {
        s.finish();
        // The load is LEFT JOINed, so a line whose load is gone is still read, with a Null
        // patient.
        const QVariant paciente = linea.value(QStringLiteral("R_IDPACIENTE"));
        if (paciente.isNull()) {
            LogWrite(QStringLiteral(": STOCK: la linea ") + QString::number(IDRecargaLinea)
                     + QStringLiteral(" no tiene carga"));
            // Leaves before the commit, so the StockTomado lowered above is not committed either.
            return false;
        }
        // The old idInventario is reused, so the line's own reference points to a row again. The
        // details come from the line; the quantity is just what is being returned, and the
        // assignment date is now, not the first one.
        insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                  {{QStringLiteral("idInventario"), idInv},
                   {QStringLiteral("idPaciente"), paciente},
                   {QStringLiteral("idMedicamento"), linea.value(QStringLiteral("IDMEDICAMENTO"))},
                   {QStringLiteral("IdMedicamentoReal"), linea.value(QStringLiteral("IDMEDICAMENTOR"))},
                   {QStringLiteral("Lote"), linea.value(QStringLiteral("LOTE"))},
                   {QStringLiteral("NSerie"), linea.value(QStringLiteral("NSERIE"))},
                   {QStringLiteral("Caducidad"), linea.value(QStringLiteral("CADUCIDAD"))},
                   {QStringLiteral("CantidadRestante"), cantidad.toDouble()},
                   {QStringLiteral("FechaAsignacion"), QDateTime::currentDateTime()},
                   {QStringLiteral("TipoAsignacion"), 0}});
    }
    t.commit();
    return true;
}

// How many tablets the line still holds from stock. A line without a stock row holds none;
// otherwise a StockTomado on record decides, even when it is 0, and a negative one counts as 0.
Fraction StockTomadoLinea(const QVariantMap& linea)
{
    const QVariant idInv = rowValue(linea, QStringLiteral("IDINVENTARIO"));
    if (idInv.isNull() || idInv.toInt() <= 0)
        return Fraction(0);
    const QVariant tomado = rowValue(linea, QStringLiteral("StockTomado"));
    if (!tomado.isNull())
        return unidadesExactas(std::max(0.0, tomado.toDouble()));
    // With no StockTomado on record the amount is derived: nothing for a line whose SPD is Null or
    // 0, the whole dose for the others.
    const QVariant spd = rowValue(linea, QStringLiteral("SPD"));
    return spd.isNull() || spd.toInt() == 0 ? Fraction(0) : PastillasLinea(linea);
}

// The tablets a line stands for: CANTIDAD as it is when SPD is Null or 0, otherwise the sum of the
// dose cells times the medicine's portion. Cells adding up to 3 with portions of 1/2 make 3/2
// tablets. A negative sum counts as 0.
Fraction PastillasLinea(const QVariantMap& linea)
{
    const QVariant spd = rowValue(linea, QStringLiteral("SPD"));
    if (spd.isNull() || spd.toInt() == 0)
        return unidadesExactas(rowValue(linea, QStringLiteral("CANTIDAD")).toDouble());
    return Fraction(qMax(0, SumaLista(rowValue(linea, QStringLiteral("DOSIS")).toString(), nullptr)))
        * CalcPorcion_toma(rowValue(linea, QStringLiteral("MEDICAMENTO")).toString());
}

// Deals the cells of a dose out to several parts in order, each part keeping the full number of
// cells. The dose "2;1;2;" with parts of 1 and 4 gives "1;0;0;" and "1;1;2;": the first cell is
// shared between them. If the parts ask for less than the dose, the rest lands in none; if they
// ask for more, the last ones come up short.
std::vector<QString> RepartirCeldas(const QString& dosis, const std::vector<qint64>& porciones)
{
    // One part stands for the whole dose, whatever its count says.
    if (porciones.size() == 1)
        return {dosis};
    // The cells read where they stand (a text that is not a whole number
    // counts 0), without a list of texts.
    std::vector<QStringView> celdas;
    // The text after the last separator is stored too, even when empty: "1;2;" gives "1", "2" and
    // "".
    for (QStringView resto(dosis);;) {
        const qsizetype sep = resto.indexOf(QChar(u';'));
        celdas.push_back(sep < 0 ? resto : resto.first(sep));
        if (sep < 0)
            break;
        resto = resto.sliced(sep + 1);
    }
    // That empty last piece is the closing ";" and not a cell. It is dropped and remembered, so
    // the parts end the way the dose does.
    const bool cierre = !celdas.empty() && celdas.back().isEmpty();
    if (cierre)
        celdas.pop_back();
    // A negative cell counts as 0, so the subtraction below cannot run backwards.
    const auto cuenta = [](QStringView c) {
        int n = 0;
        return parseIniInteger(c, &n) ? qint64(qMax(0, n)) : qint64(0);
    };

    std::vector<QString> partes;
    const int total = int(celdas.size());
    int celda = 0;
    // celda and quedanEnCelda live outside the loop over the parts: each part goes on where the
    // one before stopped, even in the middle of a cell.
    qint64 quedanEnCelda = celdas.empty() ? 0 : cuenta(celdas[0]);
    for (qint64 n : porciones) {
        std::vector<qint64> mias(celdas.size(), 0);
        while (n > 0 && celda < total) {
            // A used-up or zero cell is stepped over here; passing the last cell ends the loop
            // even with n still above 0.
            if (quedanEnCelda == 0) {
                if (++celda < total)
                    quedanEnCelda = cuenta(celdas[size_t(celda)]);
                continue;
            }
            const qint64 toma = qMin(n, quedanEnCelda);
            mias[size_t(celda)] += toma;
            n -= toma;
            quedanEnCelda -= toma;
        }
        QString texto;
        texto.reserve(qsizetype(mias.size()) * 2 + 1);
        for (size_t i = 0; i < mias.size(); ++i) {
            if (mias[i] <= 9) // never negative: a single digit written as it is
                texto += QChar(char16_t(u'0' + mias[i]));
            else
                texto += QString::number(mias[i]);
            if (i + 1 < mias.size() || cierre)
                texto += u';';
        }
        partes.push_back(texto);
    }
    return partes;
}

// Stock of the medicine held by the other patients who share this one's CodRelPaci; the patient's
// own stock is left out. An empty code relates nobody, and without matching rows the sum is 0. The
// medicine id is compared as it stands, without the equivalent codes DescontarInventario accepts.
double getInventRelPaci(TDM& dm, int IDPaciente, int idmedicamento)
{
    return dm
        .fgleerdato(QStringLiteral("SELECT COALESCE(SUM(I.CantidadRestante), 0) FROM Paciente P "
                                   "INNER JOIN Paciente Q ON Q.CodRelPaci = P.CodRelPaci "
                                   "INNER JOIN Inventario I ON I.idPaciente = Q.idPaciente "
                                   "WHERE P.idPaciente = :p AND Q.idPaciente <> :p AND P.CodRelPaci <> '' "
                                   "AND I.idMedicamento = :m"),
                    {{QStringLiteral("p"), IDPaciente}, {QStringLiteral("m"), idmedicamento}})
        .toDouble();
}

// The quantity on the active patient's SPD line for the medicine, not the Inventario stock. Of
// several lines the one with the lowest id counts.
int ResultPillsDisponibles(TDM& dm, int ReferenciaMedicamento)
{
    const QVariant v = dm.fgleerdato(
        QStringLiteral("SELECT Cantidad FROM (SELECT Cantidad FROM SPD WHERE idPaciente = :p "
                       "AND idMedicamento = :m ORDER BY id LIMIT 1)"),
        {{QStringLiteral("p"), dm.idPacienteActivo()}, {QStringLiteral("m"), ReferenciaMedicamento}});
    // Under the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
    return v.isNull() ? 0 : int(std::nearbyint(v.toDouble()));
}

// Removes the patient's stock rows only; the SPD lines stay, unlike in InventarioDeleteAll.
void BorrarInventarioPaciente(TDM& dm, int idPaciente)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idPaciente = :p"), {{QStringLiteral("p"), idPaciente}});
    t.commit();
}

// Empties both the SPD lines and the stock of the active patient, in one transaction so that
// neither goes without the other. With no active patient it does nothing.
void InventarioDeleteAll(TDM& dm)
{
    const int paciente = dm.idPacienteActivo();
    if (paciente <= 0)
        return;
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    runQuery(db, QStringLiteral("DELETE FROM SPD WHERE idPaciente = :p"), {{QStringLiteral("p"), paciente}});
    runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idPaciente = :p"), {{QStringLiteral("p"), paciente}});
    t.commit();
}

namespace {

// A text of InventarioAppend as its field holds it: Null when empty, else
// the converted value; throws when the text is no such value.
QVariant appendInteger(const QString& text, const char* what)
{
    if (text.trimmed().isEmpty())
        return {};
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw DatabaseError(QString::fromLatin1(what) + QStringLiteral(" is no number: ") + text);
    return v;
}

QVariant appendNumber(const QString& text, const char* what)
{
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<double> v = NumeroTecleado(text);
    if (!v)
        throw DatabaseError(QString::fromLatin1(what) + QStringLiteral(" is no number: ") + text);
    return *v;
}

QVariant appendDate(const QString& text, const char* what)
{
    // Only the part before the first space is read, so a time after the date is ignored.
    const QString t = text.trimmed().section(u' ', 0, 0);
    if (t.isEmpty())
        return {};
    const QDate d = FechaTecleada(t);
    if (!d.isValid())
        throw DatabaseError(QString::fromLatin1(what) + QStringLiteral(" is no date: ") + text);
    return d;
}

// Not trimmed, unlike the numbers and dates: a text of blanks is stored as it is, and only an
// empty one becomes Null.
QVariant appendText(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Runs `write` as a part of the open transaction of its own: on failure
// only its work is undone, and the failure is logged.
bool appendRow(QSqlDatabase db, const char* what, const std::function<void()>& write)
{
    try {
        Transaction part(db);
        write();
        part.commit();
        return true;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral("InventarioAppend: ") + QString::fromLatin1(what) + QStringLiteral(" not written: ")
                 + QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace

// Writes one set of values twice for the active patient, as an SPD line and as an Inventario row.
// Each write is its own part, and the result says which succeeded: an unreadable aInicio stops the
// SPD line but not the stock row, which does not use it.
InventarioAppendResult InventarioAppend(TDM& dm, const InventarioAppendValues& v)
{
    QSqlDatabase db = dm.mainDb();
    const int paciente = dm.idPacienteActivo();
    bool idOk = false;
    // An id that is empty or no number leaves idOk false, and both writes go straight to their
    // INSERT.
    const int id = v.id.trimmed().toInt(&idOk);
    InventarioAppendResult out;
    Transaction t(db);
    out.linea = appendRow(db, "treatment line", [&] {
        if (paciente <= 0)
            throw DatabaseError(QStringLiteral("no active patient"));
        // The texts are converted before any SQL runs, so a bad one stops this part with nothing
        // written.
        QVariantMap values{{QStringLiteral("m"), appendInteger(v.aMedicamento, "aMedicamento")},
                           {QStringLiteral("l"), appendText(v.aLote)},
                           {QStringLiteral("c"), appendDate(v.aCaducidad, "aCaducidad")},
                           {QStringLiteral("q"), appendNumber(v.aCantidad, "aCantidad")},
                           {QStringLiteral("i"), appendDate(v.aInicio, "aInicio")},
                           {QStringLiteral("f"), appendDate(v.aFin, "aFin")},
                           {QStringLiteral("d1"), appendText(v.aDosisS1)},
                           {QStringLiteral("d2"), appendText(v.aDosisS2)},
                           {QStringLiteral("d3"), appendText(v.aDosisS3)},
                           {QStringLiteral("d4"), appendText(v.aDosisS4)},
                           {QStringLiteral("md"), appendText(v.aMedico)},
                           {QStringLiteral("n"), appendText(v.aNotas)}};
        // :d1 fills both Dosis and DosisS1, so the two hold the same text.
        const QString set = QStringLiteral("idMedicamento = :m, Lote = :l, Caducidad = :c, Cantidad = :q, Inicio = :i, "
                                           "Fin = :f, Dosis = :d1, DosisS1 = :d1, DosisS2 = :d2, DosisS3 = :d3, "
                                           "DosisS4 = :d4, Medico = :md, Notas = :n, IactTrat = 1");
        if (idOk) {
            values.insert(QStringLiteral("id"), id);
            // When no row has this id, nothing is affected and the code goes on to the INSERT,
            // which does not carry the id over. The return leaves only the lambda, and appendRow
            // then commits the part.
            if (runQuery(db, QStringLiteral("UPDATE SPD SET ") + set + QStringLiteral(" WHERE id = :id"), values)
                    .numRowsAffected()
                > 0)
                return;
            values.remove(QStringLiteral("id"));
        }
        // Added only now because the UPDATE has no :p; likewise :id is taken out because the
        // INSERT has none.
        values.insert(QStringLiteral("p"), paciente);
        runQuery(
            db,
            QStringLiteral("INSERT INTO SPD (idPaciente, idMedicamento, Lote, Caducidad, Cantidad, Inicio, Fin, Dosis, "
                           "DosisS1, DosisS2, DosisS3, DosisS4, Medico, Notas, IactTrat) "
                           "VALUES (:p, :m, :l, :c, :q, :i, :f, :d1, :d1, :d2, :d3, :d4, :md, :n, 1)"),
            values);
    });
    out.stock = appendRow(db, "stock row", [&] {
        if (paciente <= 0)
            throw DatabaseError(QStringLiteral("no active patient"));
        // :m serves for both the prescribed and the real medicine, so a row written here names the
        // same one in both columns.
        QVariantMap values{{QStringLiteral("p"), paciente},
                           {QStringLiteral("m"), appendInteger(v.aMedicamento, "aMedicamento")},
                           {QStringLiteral("l"), appendText(v.aLote)},
                           {QStringLiteral("c"), appendDate(v.aCaducidad, "aCaducidad")},
                           {QStringLiteral("q"), appendNumber(v.aCantidad, "aCantidad")}};
        if (idOk) {
            values.insert(QStringLiteral("id"), id);
            if (runQuery(
                    db,
                    QStringLiteral("UPDATE Inventario SET idPaciente = :p, idMedicamento = :m, IdMedicamentoReal = :m, "
                                   "Lote = :l, Caducidad = :c, CantidadRestante = :q WHERE idInventario = :id"),
                    values)
                    .numRowsAffected()
                > 0)
                return;
            values.remove(QStringLiteral("id"));
        }
        runQuery(
            db,
            QStringLiteral("INSERT INTO Inventario (idPaciente, idMedicamento, IdMedicamentoReal, Lote, Caducidad, "
                           "CantidadRestante) VALUES (:p, :m, :m, :l, :c, :q)"),
            values);
    });
    // Commits whichever parts succeeded; a part that failed was already undone by itself.
    t.commit();
    return out;
}

// Deletes the SPD line with this id and leaves Inventario untouched. Returns false when there was
// no such line.
bool InventarioDelete(TDM& dm, int id)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    const bool gone =
        runQuery(db, QStringLiteral("DELETE FROM SPD WHERE id = :i"), {{QStringLiteral("i"), id}}).numRowsAffected()
        > 0;
    t.commit();
    return gone;
}

// Adds inc to the quantity of an SPD line; a negative inc lowers it. COALESCE is needed because
// Null plus a number stays Null in SQL: an empty quantity plus 5 becomes 5. Returns false when no
// line has the id.
bool InventarioIncCantidad(TDM& dm, int id, int inc)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    const bool found = runQuery(db,
                                QStringLiteral("UPDATE SPD SET Cantidad = COALESCE(Cantidad, 0) + :n WHERE id = :i"),
                                {{QStringLiteral("n"), inc}, {QStringLiteral("i"), id}})
                           .numRowsAffected()
        > 0;
    t.commit();
    return found;
}

} // namespace qorv

namespace qorv {

// Adds two dose texts cell by cell: "1;0;2;" and "0;1;1;" give "1;1;3;". A cell that is not a
// whole number counts as 0.
QString SumarCeldas(const QString& a, const QString& b)
{
    // With one side blank the other is returned untouched, so it keeps its own ending, while a
    // computed sum closes with ";".
    if (a.trimmed().isEmpty())
        return b;
    if (b.trimmed().isEmpty())
        return a;
    QString out;
    // The longer list sets the length, so that its extra cells are not lost.
    const int n = qMax(CamposLista(a).size(), CamposLista(b).size());
    for (int i = 0; i < n; ++i)
        out += QString::number(CampoPuntoYComa(a, i).trimmed().toInt() + CampoPuntoYComa(b, i).trimmed().toInt())
            + u';';
    return out;
}

} // namespace qorv
