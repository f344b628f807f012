#include "care/Traceability.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>

namespace qorv {

namespace {

// The loads' lines in one pass, each with its situation (returned, not yet
// delivered, delivered: the three cannot overlap), then the patients'
// stock.
QString traceQueryText()
{
    return QStringLiteral(
        "SELECT CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN 'CONSUMIDOS'"
        " WHEN NULLIF(R.FechaEntrega,'') IS NULL THEN 'PDTE ENTREGA' ELSE 'ENTREGADOS' END AS ORIG,"
        " CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN 4"
        " WHEN NULLIF(R.FechaEntrega,'') IS NULL THEN 2 ELSE 3 END AS CODORIG,"
        " P.idPaciente AS IdPaciente, P.DNI AS DNI, P.Nombre AS Nombre,"
        " P.Iactivo AS Iactivo, P.refPaciente AS RefPaciente, P.Telefono AS Telefono,"
        " L.IDMEDICAMENTOR AS idMedicamento, L.LOTE AS Lote, L.NSERIE AS NSerie, L.CADUCIDAD AS Caducidad,"
        " L.CANTIDAD AS Cantidad, R.FechaInicio AS FechaInicio, R.FechaFin AS FechaFin,"
        " R.FechaCaducidad AS FechaCaducidad, R.idRecarga AS IdRecarga, R.BFRefRecarga AS BFRefRecarga"
        " FROM Paciente P INNER JOIN Recarga R ON P.idPaciente = R.idPaciente"
        " INNER JOIN RecargaLinea L ON R.idRecarga = L.IDRECARGA"
        " WHERE L.IDMEDICAMENTOR = :med"
        " UNION ALL SELECT 'INVENTARIO' AS ORIG, 1 AS CODORIG, P.idPaciente, P.DNI, P.Nombre, P.Iactivo,"
        " P.refPaciente, P.Telefono, I.IdMedicamentoReal, I.Lote, I.NSerie, I.Caducidad,"
        " I.CantidadRestante, NULL, NULL, NULL, NULL, NULL"
        " FROM Inventario I INNER JOIN Paciente P ON I.idPaciente = P.idPaciente"
        " WHERE I.IdMedicamentoReal = :med"
        " ORDER BY 3, 1, 16 DESC");
}

// Stored dates read without the local time zone, and without a format
// string parsed again for every one: a list of 50,000 lines reads 150,000.
int traceDigits(QStringView s, qsizetype from, qsizetype n)
{
    int v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

QDate traceDate(QStringView s)
{
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-')
        return QDate();
    const int y = traceDigits(s, 0, 4), m = traceDigits(s, 5, 2), d = traceDigits(s, 8, 2);
    return y < 0 || m < 0 || d < 0 ? QDate() : QDate(y, m, d);
}

QDate traceDate(const QVariant& v)
{
    return traceDate(QStringView(v.toString()));
}

QDateTime traceDateTime(const QString& s)
{
    const QDate d = traceDate(QStringView(s));
    if (!d.isValid())
        return QDateTime();
    QTime t(0, 0);
    if (s.size() >= 19 && (s[10] == u'T' || s[10] == u' ') && s[13] == u':' && s[16] == u':') {
        const int h = traceDigits(s, 11, 2), m = traceDigits(s, 14, 2), sec = traceDigits(s, 17, 2);
        if (h >= 0 && m >= 0 && sec >= 0 && QTime::isValid(h, m, sec))
            t = QTime(h, m, sec);
    }
    return QDateTime(d, t, Qt::UTC);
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
    const int cantidadField = out.fieldIndex(QStringLiteral("Cantidad"));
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
            out.setValue(*found, cantidadField, out.value(*found, cantidadField).toDouble() + cantidad);
            continue;
        }
        // In the order traceTable() adds its fields.
        const int at = out.appendValues({idPaciente, q.value(6), q.value(4), q.value(3), q.value(7), desOrig, q.value(0),
                                         codOrig, cantidad, traceDate(q.value(13)), traceDate(q.value(14)), lote,
                                         traceDateTime(caducidadText), nserie, idRecarga, q.value(17)});
        rowByKey.insert(key, at);
    }
    out.setIndex({QStringLiteral("RefPaciente"), QStringLiteral("codorig"), QStringLiteral("FechaInicio")});
    return out;
}

} // namespace qorv
