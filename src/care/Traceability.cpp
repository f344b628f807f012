#include "care/Traceability.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>

namespace qorv {

namespace {

// The three load parts share their columns and joins; only the situation
// condition differs.
QString traceLoadPart(const char* orig, int code, const char* condition)
{
    return QStringLiteral(
               "SELECT '%1' AS ORIG, %2 AS CODORIG, P.idPaciente AS IdPaciente, P.DNI AS DNI, P.Nombre AS Nombre,"
               " P.Iactivo AS Iactivo, P.refPaciente AS RefPaciente, P.Telefono AS Telefono,"
               " L.IDMEDICAMENTOR AS idMedicamento, L.LOTE AS Lote, L.NSERIE AS NSerie, L.CADUCIDAD AS Caducidad,"
               " L.CANTIDAD AS Cantidad, R.FechaInicio AS FechaInicio, R.FechaFin AS FechaFin,"
               " R.FechaCaducidad AS FechaCaducidad, R.idRecarga AS IdRecarga, R.BFRefRecarga AS BFRefRecarga"
               " FROM Paciente P INNER JOIN Recarga R ON P.idPaciente = R.idPaciente"
               " INNER JOIN RecargaLinea L ON R.idRecarga = L.IDRECARGA"
               " WHERE %3 AND L.IDMEDICAMENTOR = :med")
        .arg(QLatin1String(orig))
        .arg(code)
        .arg(QLatin1String(condition));
}

QString traceQueryText()
{
    return traceLoadPart("CONSUMIDOS", 4, "NULLIF(R.FechaRetornado,'') IS NOT NULL") + QStringLiteral(" UNION ALL ")
        + traceLoadPart("PDTE ENTREGA", 2, "NULLIF(R.FechaRetornado,'') IS NULL AND NULLIF(R.FechaEntrega,'') IS NULL")
        + QStringLiteral(" UNION ALL ")
        + traceLoadPart("ENTREGADOS", 3,
                        "NULLIF(R.FechaRetornado,'') IS NULL AND NULLIF(R.FechaEntrega,'') IS NOT NULL")
        + QStringLiteral(
              " UNION ALL SELECT 'INVENTARIO' AS ORIG, 1 AS CODORIG, P.idPaciente, P.DNI, P.Nombre, P.Iactivo,"
              " P.refPaciente, P.Telefono, I.IdMedicamentoReal, I.Lote, I.NSerie, I.Caducidad,"
              " I.CantidadRestante, NULL, NULL, NULL, NULL, NULL"
              " FROM Inventario I INNER JOIN Paciente P ON I.idPaciente = P.idPaciente"
              " WHERE I.IdMedicamentoReal = :med"
              " ORDER BY 3, 1, 16 DESC");
}

// Stored dates read without the local time zone: a list of 50,000 lines
// would otherwise ask the zone database for every one of them.
QDate traceDate(const QVariant& v)
{
    const QString s = v.toString();
    return s.isEmpty() ? QDate() : QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
}

QDateTime traceDateTime(const QVariant& v)
{
    const QDate d = traceDate(v);
    if (!d.isValid())
        return QDateTime();
    const QTime t = QTime::fromString(v.toString().mid(11, 8), QStringLiteral("HH:mm:ss"));
    return QDateTime(d, t.isValid() ? t : QTime(0, 0), Qt::UTC);
}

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
    // Rows of one patient, situation, load, lot, serial and expiry add up:
    // found by key, not by a search of the list for every row.
    QHash<QString, int> rowByKey;
    while (q.next()) {
        const int codOrig = q.value(1).toInt();
        const QString lote = q.value(9).toString();
        if (!TrazabilidadAceptada(filter.idMedicamento, filter.lote, q.value(8), lote))
            continue;
        if (filter.situacion != 0 && codOrig != filter.situacion)
            continue;
        if (q.value(5).toInt() != 1)
            continue; // inactive patients are never listed
        const QString idPaciente = q.value(2).toString();
        const QString desOrig = DesOrig(codOrig);
        const int idRecarga = q.value(16).toInt();
        const QString nserie = q.value(10).toString();
        const QString caducidadText = q.value(11).toString();
        const QString key = idPaciente + u'\x1f' + desOrig + u'\x1f' + QString::number(idRecarga) + u'\x1f' + lote
            + u'\x1f' + nserie + u'\x1f' + caducidadText;
        const double cantidad = q.value(12).toDouble();
        const auto found = rowByKey.constFind(key);
        if (found != rowByKey.constEnd()) {
            out.setValue(*found, QStringLiteral("Cantidad"), out.value(*found, QStringLiteral("Cantidad")).toDouble() + cantidad);
            continue;
        }
        const int at = out.append({{QStringLiteral("IdPaciente"), idPaciente},
                                   {QStringLiteral("RefPaciente"), q.value(6)},
                                   {QStringLiteral("IdRecarga"), idRecarga},
                                   {QStringLiteral("DNI"), q.value(3)},
                                   {QStringLiteral("Nombre"), q.value(4)},
                                   {QStringLiteral("Telefono"), q.value(7)},
                                   {QStringLiteral("DESORIG"), desOrig},
                                   {QStringLiteral("ORIG"), q.value(0)},
                                   {QStringLiteral("Cantidad"), cantidad},
                                   {QStringLiteral("FechaInicio"), traceDate(q.value(13))},
                                   {QStringLiteral("FechaFin"), traceDate(q.value(14))},
                                   {QStringLiteral("lote"), lote},
                                   {QStringLiteral("NSerie"), nserie},
                                   {QStringLiteral("Caducidad"), traceDateTime(caducidadText)},
                                   {QStringLiteral("codorig"), codOrig},
                                   {QStringLiteral("BFRefRecarga"), q.value(17)}});
        rowByKey.insert(key, at);
    }
    out.setIndex({QStringLiteral("RefPaciente"), QStringLiteral("codorig"), QStringLiteral("FechaInicio")});
    return out;
}

} // namespace qorv
