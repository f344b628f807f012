#include "care/Traceability.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/CatalogueIdentity.h"
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <numeric>
#include <vector>

namespace qorv {

namespace {

// The loads' lines in one pass, each with its situation (returned, not yet
// delivered, delivered: the three cannot overlap), then the patients'
// stock. Unordered: asked for the patients' order, the planner walks every
// load instead of the medication's lines, and sorting 50,000 rows of 17
// columns costs more than reading them; Trazar orders the list.
QString traceQueryText()
{
    return QStringLiteral(
        "SELECT CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN 4"
        " WHEN NULLIF(R.FechaEntrega,'') IS NULL THEN 2 ELSE 3 END AS CODORIG,"
        " P.idPaciente AS IdPaciente, P.DNI AS DNI, P.Nombre AS Nombre,"
        " P.Iactivo AS Iactivo, P.refPaciente AS RefPaciente, P.Telefono AS Telefono,"
        " L.IDMEDICAMENTOR AS idMedicamento, L.LOTE AS Lote, L.NSERIE AS NSerie, L.CADUCIDAD AS Caducidad,"
        " L.CANTIDAD AS Cantidad, R.FechaInicio AS FechaInicio, R.FechaFin AS FechaFin,"
        " R.FechaCaducidad AS FechaCaducidad, R.idRecarga AS IdRecarga, R.BFRefRecarga AS BFRefRecarga,"
        " L.SPD AS SPD, L.MEDICAMENTO AS Producto"
        " FROM Paciente P INNER JOIN Recarga R ON P.idPaciente = R.idPaciente"
        " INNER JOIN RecargaLinea L ON R.idRecarga = L.IDRECARGA"
        " WHERE L.IDMEDICAMENTOR IN (:med, :otra)"
        " UNION ALL SELECT 1 AS CODORIG, P.idPaciente, P.DNI, P.Nombre, P.Iactivo,"
        " P.refPaciente, P.Telefono, I.IdMedicamentoReal, I.Lote, I.NSerie, I.Caducidad,"
        " I.CantidadRestante, NULL, NULL, NULL, NULL, NULL, NULL, NULL"
        " FROM Inventario I INNER JOIN Paciente P ON I.idPaciente = P.idPaciente"
        " WHERE I.IdMedicamentoReal IN (:med, :otra)");
}

// The label of each situation code in the list's ORIG field.
QString traceOrigin(int codOrig)
{
    switch (codOrig) {
    case 1:
        return QStringLiteral("INVENTARIO");
    case 2:
        return QStringLiteral("PDTE ENTREGA");
    case 3:
        return QStringLiteral("ENTREGADOS");
    case 4:
        return QStringLiteral("CONSUMIDOS");
    }
    return QString();
}

QDate traceDate(const QVariant& v)
{
    return readStoredDateTime(v.toString()).date;
}

QDateTime traceDateTime(const QString& s)
{
    const StoredDateTime read = readStoredDateTime(s);
    if (!read.date.isValid())
        return QDateTime();
    return QDateTime(read.date, read.time.isValid() ? read.time : QTime(0, 0), Qt::UTC);
}

// A patient as the list shows it, read from the patient's first row: the
// same values on every row of the patient, held once.
struct TracePatient {
    QVariant ref;
    int rank = 0;
    QString idText;
    QVariant nombre, dni, telefono;
};

// A row of the list: its values, and what groups and orders it.
struct TraceRow {
    int patient = 0; // index of the patient
    int codOrig = 0;
    QDate inicio, fin;
    qint64 idPaciente = 0;
    bool caducidadCargaNull = true; // the load's expiry, as its text
    QString caducidadCarga;
    QString lote, nserie, caducidad;
    double cantidad = 0;
    int idRecarga = 0;
    QVariant bfRefRecarga;
    // The next row of the same patient and load.
    int nextOfLoad = -1;
};

} // namespace

std::optional<int> traceMedicationCode(const QString& cn)
{
    bool ok = false;
    const int v = cn.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

MemTable traceTable()
{
    MemTable t(QStringLiteral("CDSTraza"));
    t.addField(QStringLiteral("IdPaciente"), FieldType::Text, 20);
    t.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 100);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 50);
    t.addField(QStringLiteral("DNI"), FieldType::WideText);
    t.addField(QStringLiteral("Telefono"), FieldType::WideText);
    t.addField(QStringLiteral("DESORIG"), FieldType::WideText);
    t.addField(QStringLiteral("ORIG"), FieldType::WideText);
    t.addField(QStringLiteral("codorig"), FieldType::Integer);
    t.addField(QStringLiteral("Cantidad"), FieldType::Float);
    t.addField(QStringLiteral("FechaInicio"), FieldType::Date);
    t.addField(QStringLiteral("FechaFin"), FieldType::Date);
    t.addField(QStringLiteral("lote"), FieldType::Text, 50);
    t.addField(QStringLiteral("Caducidad"), FieldType::DateTime);
    t.addField(QStringLiteral("NSerie"), FieldType::Text, 50);
    t.addField(QStringLiteral("IdRecarga"), FieldType::Integer);
    t.addField(QStringLiteral("BFRefRecarga"), FieldType::Text, 50);
    t.createDataSet();
    return t;
}

MemTable Trazar(QSqlDatabase db, const TraceFilter& filter)
{
    MemTable out = traceTable();
    // Loads and stock may hold a Spanish or Portuguese product under either
    // form of its code: the six digits or the seven with their check digit.
    const QStringList formas = CodigosDelMedicamento(QString::number(filter.idMedicamento));
    const qint64 otra = formas.size() > 1 ? formas.at(1).toLongLong() : filter.idMedicamento;
    QSqlQuery q = runQuery(db, traceQueryText(),
                           {{QStringLiteral("med"), filter.idMedicamento}, {QStringLiteral("otra"), otra}});
    const int refSize = out.field(out.fieldIndex(QStringLiteral("RefPaciente"))).size;
    // The texts of each situation code, once for the list.
    QString desOrigOf[5], originOf[5];
    for (int c = 0; c < 5; ++c) {
        desOrigOf[c] = DesOrig(c);
        originOf[c] = traceOrigin(c);
    }
    std::vector<TraceRow> rows;
    std::vector<TracePatient> patients;
    QHash<qint64, int> patientOf; // by patient key
    // Rows of one patient, situation, load, lot, serial and expiry add up:
    // found among the few rows of the patient's load, not by a search of
    // the list for every line.
    QHash<std::pair<qint64, int>, int> firstOfLoad;
    while (q.next()) {
        const int codOrig = q.value(0).toInt();
        const QString lote = q.value(8).toString();
        const QVariant med = q.value(7);
        if (!TrazabilidadAceptada(filter.idMedicamento, filter.lote,
                                  !med.isNull() && med.toLongLong() == otra ? QVariant(filter.idMedicamento) : med,
                                  lote))
            continue;
        if (filter.situacion != 0 && codOrig != filter.situacion)
            continue;
        if (q.value(4).toInt() != 1)
            continue; // inactive patients are never listed
        const QVariant idPaciente = q.value(1);
        const qint64 patientId = idPaciente.toLongLong();
        const QString& desOrig = codOrig >= 0 && codOrig < 5 ? desOrigOf[codOrig] : desOrigOf[0];
        const int idRecarga = q.value(15).toInt();
        const QString nserie = q.value(9).toString();
        const QString caducidadText = q.value(10).toString();
        // A split blistered line stores its pieces ("(1/2) ..." 14 for 7
        // tablets): the list counts tablets, as the stock rows do.
        double cantidad = q.value(11).toDouble();
        if (codOrig != 1 && q.value(17).toInt() != 0) {
            const Fraction porcion = CalcPorcion_toma(q.value(18).toString());
            if (porcion != Fraction::whole())
                cantidad = (unidadesExactas(cantidad) * porcion).toDouble();
        }
        auto head = firstOfLoad.find({patientId, idRecarga});
        if (head == firstOfLoad.end())
            head = firstOfLoad.insert({patientId, idRecarga}, -1);
        int* link = &*head;
        while (*link >= 0) {
            TraceRow& r = rows[size_t(*link)];
            if (desOrigOf[r.codOrig >= 0 && r.codOrig < 5 ? r.codOrig : 0] == desOrig && r.lote == lote
                && r.nserie == nserie && r.caducidad == caducidadText)
                break;
            link = &r.nextOfLoad;
        }
        if (*link >= 0) {
            rows[size_t(*link)].cantidad += cantidad;
            continue;
        }
        *link = int(rows.size());
        TraceRow r;
        auto patient = patientOf.constFind(patientId);
        if (patient == patientOf.constEnd()) {
            TracePatient p;
            p.ref = q.value(5);
            if (!p.ref.isNull() && refSize > 0 && p.ref.toString().size() > refSize)
                p.ref = p.ref.toString().left(refSize);
            p.idText = idPaciente.toString();
            p.nombre = q.value(3);
            p.dni = q.value(2);
            p.telefono = q.value(6);
            patients.push_back(std::move(p));
            patient = patientOf.insert(patientId, int(patients.size()) - 1);
        }
        r.patient = *patient;
        r.codOrig = codOrig;
        r.inicio = traceDate(q.value(12));
        r.fin = traceDate(q.value(13));
        r.idPaciente = patientId;
        const QVariant caducidadCarga = q.value(14);
        r.caducidadCargaNull = caducidadCarga.isNull();
        if (!r.caducidadCargaNull)
            r.caducidadCarga = caducidadCarga.toString();
        r.lote = lote;
        r.nserie = nserie;
        r.caducidad = caducidadText;
        r.cantidad = cantidad;
        r.idRecarga = idRecarga;
        r.bfRefRecarga = q.value(16);
        rows.push_back(std::move(r));
    }
    // The references ranked once, as the list compares them.
    std::vector<int> byReference(patients.size());
    std::iota(byReference.begin(), byReference.end(), 0);
    const auto referenceBefore = [&patients](int x, int y) {
        return compareValues(patients[size_t(x)].ref, patients[size_t(y)].ref) < 0;
    };
    std::sort(byReference.begin(), byReference.end(), referenceBefore);
    for (size_t i = 1; i < byReference.size(); ++i) {
        patients[size_t(byReference[i])].rank = patients[size_t(byReference[i - 1])].rank
            + (referenceBefore(byReference[i - 1], byReference[i]) ? 1 : 0);
    }
    // The list's order, and among rows it ranks equal, the patient, then the
    // load expiring latest: appended in that order, the list's index finds
    // its rows sorted.
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&rows, &patients](int x, int y) {
        const TraceRow& a = rows[size_t(x)];
        const TraceRow& b = rows[size_t(y)];
        const int ra = patients[size_t(a.patient)].rank, rb = patients[size_t(b.patient)].rank;
        if (ra != rb)
            return ra < rb;
        if (a.codOrig != b.codOrig)
            return a.codOrig < b.codOrig;
        if (a.inicio != b.inicio)
            return a.inicio < b.inicio;
        if (a.idPaciente != b.idPaciente)
            return a.idPaciente < b.idPaciente;
        if (a.caducidadCargaNull || b.caducidadCargaNull)
            return !a.caducidadCargaNull && b.caducidadCargaNull;
        return a.caducidadCarga > b.caducidadCarga;
    });
    for (const int i : order) {
        const TraceRow& r = rows[size_t(i)];
        const TracePatient& p = patients[size_t(r.patient)];
        const int cod = r.codOrig >= 0 && r.codOrig < 5 ? r.codOrig : 0;
        // In the order traceTable() adds its fields.
        out.appendValues({p.idText, p.ref, p.nombre, p.dni, p.telefono, desOrigOf[cod], originOf[cod], r.codOrig,
                          r.cantidad, r.inicio, r.fin, r.lote, traceDateTime(r.caducidad), r.nserie, r.idRecarga,
                          r.bfRefRecarga});
    }
    out.setIndex({QStringLiteral("RefPaciente"), QStringLiteral("codorig"), QStringLiteral("FechaInicio")});
    return out;
}

} // namespace qorv
