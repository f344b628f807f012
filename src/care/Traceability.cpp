#include "care/Traceability.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"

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
        " R.FechaCaducidad AS FechaCaducidad, R.idRecarga AS IdRecarga, R.BFRefRecarga AS BFRefRecarga"
        " FROM Paciente P INNER JOIN Recarga R ON P.idPaciente = R.idPaciente"
        " INNER JOIN RecargaLinea L ON R.idRecarga = L.IDRECARGA"
        " WHERE L.IDMEDICAMENTOR = :med"
        " UNION ALL SELECT 1 AS CODORIG, P.idPaciente, P.DNI, P.Nombre, P.Iactivo,"
        " P.refPaciente, P.Telefono, I.IdMedicamentoReal, I.Lote, I.NSerie, I.Caducidad,"
        " I.CantidadRestante, NULL, NULL, NULL, NULL, NULL"
        " FROM Inventario I INNER JOIN Paciente P ON I.idPaciente = P.idPaciente"
        " WHERE I.IdMedicamentoReal = :med");
}

// The label of each situation code in the list's ORIG field.
QString traceOrigin(int codOrig)
{
    switch (codOrig) {
    case 1: return QStringLiteral("INVENTARIO");
    case 2: return QStringLiteral("PDTE ENTREGA");
    case 3: return QStringLiteral("ENTREGADOS");
    case 4: return QStringLiteral("CONSUMIDOS");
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

// A row of the list with what groups and orders it.
struct TraceRow {
    std::vector<QVariant> values; // traceTable()'s fields in order
    int patient = 0;              // index of the patient's reference
    int codOrig = 0;
    QDate inicio;
    qint64 idPaciente = 0;
    QVariant caducidadCarga;      // the load's expiry
    // The rest of what makes two lines one row; the next row of the same
    // patient and load.
    QString desOrig, lote, nserie, caducidad;
    int nextOfLoad = -1;
};

// A patient's reference as the list holds it, and its rank among them.
struct TraceReference {
    QVariant ref;
    int rank = 0;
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
    QSqlQuery q = runQuery(db, traceQueryText(), {{QStringLiteral("med"), filter.idMedicamento}});
    const int cantidadField = out.fieldIndex(QStringLiteral("Cantidad"));
    const int refSize = out.field(out.fieldIndex(QStringLiteral("RefPaciente"))).size;
    std::vector<TraceRow> rows;
    std::vector<TraceReference> references;
    QHash<qint64, int> referenceOf; // by patient
    // Rows of one patient, situation, load, lot, serial and expiry add up:
    // found among the few rows of the patient's load, not by a search of
    // the list for every line.
    QHash<std::pair<qint64, int>, int> firstOfLoad;
    while (q.next()) {
        const int codOrig = q.value(0).toInt();
        const QString lote = q.value(8).toString();
        if (!TrazabilidadAceptada(filter.idMedicamento, filter.lote, q.value(7), lote))
            continue;
        if (filter.situacion != 0 && codOrig != filter.situacion)
            continue;
        if (q.value(4).toInt() != 1)
            continue; // inactive patients are never listed
        const QVariant idPaciente = q.value(1);
        const qint64 patientId = idPaciente.toLongLong();
        const QString desOrig = DesOrig(codOrig);
        const int idRecarga = q.value(15).toInt();
        const QString nserie = q.value(9).toString();
        const QString caducidadText = q.value(10).toString();
        const double cantidad = q.value(11).toDouble();
        auto head = firstOfLoad.find({patientId, idRecarga});
        if (head == firstOfLoad.end())
            head = firstOfLoad.insert({patientId, idRecarga}, -1);
        int* link = &*head;
        while (*link >= 0) {
            TraceRow& r = rows[size_t(*link)];
            if (r.desOrig == desOrig && r.lote == lote && r.nserie == nserie && r.caducidad == caducidadText)
                break;
            link = &r.nextOfLoad;
        }
        if (*link >= 0) {
            QVariant& sum = rows[size_t(*link)].values[size_t(cantidadField)];
            sum = sum.toDouble() + cantidad;
            continue;
        }
        *link = int(rows.size());
        TraceRow r;
        auto reference = referenceOf.constFind(patientId);
        if (reference == referenceOf.constEnd()) {
            QVariant ref = q.value(5);
            if (!ref.isNull() && refSize > 0 && ref.toString().size() > refSize)
                ref = ref.toString().left(refSize);
            references.push_back({ref});
            reference = referenceOf.insert(patientId, int(references.size()) - 1);
        }
        r.patient = *reference;
        r.codOrig = codOrig;
        r.inicio = traceDate(q.value(12));
        r.idPaciente = patientId;
        r.caducidadCarga = q.value(14);
        r.desOrig = desOrig;
        r.lote = lote;
        r.nserie = nserie;
        r.caducidad = caducidadText;
        // In the order traceTable() adds its fields.
        r.values = {idPaciente.toString(), references[size_t(r.patient)].ref, q.value(3), q.value(2), q.value(6), desOrig,
                    traceOrigin(codOrig), codOrig, cantidad, r.inicio, traceDate(q.value(13)), lote,
                    traceDateTime(caducidadText), nserie, idRecarga, q.value(16)};
        rows.push_back(std::move(r));
    }
    // The references ranked once, as the list compares them.
    std::vector<int> byReference(references.size());
    std::iota(byReference.begin(), byReference.end(), 0);
    const auto referenceBefore = [&references](int x, int y) {
        return compareValues(references[size_t(x)].ref, references[size_t(y)].ref) < 0;
    };
    std::sort(byReference.begin(), byReference.end(), referenceBefore);
    for (size_t i = 1; i < byReference.size(); ++i) {
        references[size_t(byReference[i])].rank =
            references[size_t(byReference[i - 1])].rank + (referenceBefore(byReference[i - 1], byReference[i]) ? 1 : 0);
    }
    // The list's order, and among rows it ranks equal, the patient, then the
    // load expiring latest: appended in that order, the list's index finds
    // its rows sorted.
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&rows, &references](int x, int y) {
        const TraceRow& a = rows[size_t(x)];
        const TraceRow& b = rows[size_t(y)];
        const int ra = references[size_t(a.patient)].rank, rb = references[size_t(b.patient)].rank;
        if (ra != rb)
            return ra < rb;
        if (a.codOrig != b.codOrig)
            return a.codOrig < b.codOrig;
        if (a.inicio != b.inicio)
            return a.inicio < b.inicio;
        if (a.idPaciente != b.idPaciente)
            return a.idPaciente < b.idPaciente;
        const bool an = a.caducidadCarga.isNull(), bn = b.caducidadCarga.isNull();
        if (an || bn)
            return !an && bn;
        return a.caducidadCarga.toString() > b.caducidadCarga.toString();
    });
    for (const int i : order)
        out.appendValues(std::move(rows[size_t(i)].values));
    out.setIndex({QStringLiteral("RefPaciente"), QStringLiteral("codorig"), QStringLiteral("FechaInicio")});
    return out;
}

} // namespace qorv
