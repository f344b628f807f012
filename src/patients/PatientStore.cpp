#include "patients/PatientStore.h"

#include "base/Language.h"
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/Lopd.h"

#include <QHash>
#include <QSqlQuery>

namespace qorv {
namespace {

const char* const kSortColumns[] = {"refPaciente", "Nombre", "DNI", "ActivoText", "CategoriaText", "Telefono"};

// A LIKE pattern that finds `text` anywhere, its wildcards taken literally.
QString containsPattern(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'%';
    for (QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'%';
    return out;
}

} // namespace

QStringList PatientStore::listFields()
{
    return {QStringLiteral("idPaciente"), QStringLiteral("refPaciente"), QStringLiteral("Nombre"),
            QStringLiteral("DNI"),        QStringLiteral("ActivoText"),  QStringLiteral("CategoriaText"),
            QStringLiteral("Telefono"),   QStringLiteral("Iactivo"),     QStringLiteral("FechaBaja"),
            QStringLiteral("CodCategoria")};
}

QString PatientStore::sortColumn(const QString& column)
{
    for (const char* c : kSortColumns)
        if (column.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return QLatin1String(c);
    return {};
}

MemTable PatientStore::list(const PatientListFilter& filter, const PatientListSort& sort) const
{
    QString where = QStringLiteral(
        "NOT EXISTS (SELECT 1 FROM TabMaestras H WHERE H.CodTab = -1 AND H.Codigo = P.CodCategoria)");
    QVariantMap p{{QStringLiteral("noAsig"), Lng(QStringLiteral("STR_CATEGORIA_INEXISTENTE"), QStringLiteral("Categoria No Asignada "))},
                  {QStringLiteral("no"), ActivoText(0, true)},
                  {QStringLiteral("elim"), ActivoText(2, true)},
                  {QStringLiteral("si"), ActivoText(1, true)}};
    if (filter.activity == PatientListFilter::Inactive)
        where += QStringLiteral(" AND P.Iactivo = 0");
    else if (filter.activity == PatientListFilter::Active)
        where += QStringLiteral(" AND P.Iactivo = 1");
    if (filter.codCategoria) {
        where += QStringLiteral(" AND P.CodCategoria = :cat");
        p.insert(QStringLiteral("cat"), *filter.codCategoria);
    }
    if (!filter.nombre.isEmpty()) {
        where += QStringLiteral(" AND P.Nombre LIKE :nom ESCAPE '\\'");
        p.insert(QStringLiteral("nom"), containsPattern(filter.nombre));
    }
    QString order = QStringLiteral("P.idPaciente");
    const QString col = sortColumn(sort.column);
    if (!col.isEmpty())
        order = QStringLiteral("%1 %2, P.idPaciente")
                    .arg(listFields().indexOf(col) + 1)
                    .arg(sort.descending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    const QString sql = QStringLiteral(
        "SELECT P.idPaciente, P.refPaciente, P.Nombre, P.DNI, "
        "CASE WHEN P.Iactivo = 0 THEN :no WHEN P.Iactivo = 2 THEN :elim ELSE :si END AS ActivoText, "
        "CASE WHEN P.CodCategoria IS NULL THEN '' WHEN T.Codigo IS NOT NULL THEN COALESCE(T.Descripcion,'') "
        "ELSE :noAsig || ' ' || P.CodCategoria END AS CategoriaText, "
        "P.Telefono, P.Iactivo, P.FechaBaja, P.CodCategoria "
        "FROM Paciente P LEFT JOIN TabMaestras T ON T.CodTab = 0 AND T.Codigo = P.CodCategoria "
        "WHERE %1 ORDER BY %2")
                            .arg(where, order);

    MemTable t(QStringLiteral("QPacientes"));
    t.addField(QStringLiteral("idPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("refPaciente"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 50);
    t.addField(QStringLiteral("DNI"), FieldType::WideText, 15);
    t.addField(QStringLiteral("ActivoText"), FieldType::WideText, 20);
    t.addField(QStringLiteral("CategoriaText"), FieldType::WideText, 255);
    t.addField(QStringLiteral("Telefono"), FieldType::WideText, 15);
    t.addField(QStringLiteral("Iactivo"), FieldType::Integer);
    t.addField(QStringLiteral("FechaBaja"), FieldType::Date);
    t.addField(QStringLiteral("CodCategoria"), FieldType::Integer);
    t.createDataSet();
    QSqlQuery q = runQuery(m_dm.mainDb(), sql, p);
    // The activity and category texts are a handful, repeated down a list
    // of thousands: each is held once and shared by its rows.
    QHash<QString, QString> repeated;
    const auto shared = [&repeated](const QVariant& v) {
        if (v.isNull())
            return v;
        const QString s = v.toString();
        auto it = repeated.constFind(s);
        if (it == repeated.cend())
            it = repeated.insert(s, s);
        return QVariant(*it);
    };
    const int fields = int(listFields().size());
    while (q.next()) {
        std::vector<QVariant> r(fields);
        for (int i = 0; i < fields; ++i)
            r[i] = q.value(i);
        r[4] = shared(r[4]);
        r[5] = shared(r[5]);
        const QDate baja = dbToDate(r[8]);
        r[8] = baja.isValid() ? QVariant(baja) : QVariant();
        t.appendValues(std::move(r));
    }
    return t;
}

QVariantMap PatientStore::row(int idPaciente) const
{
    const auto r = m_dm.rows(QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("Paciente"))
                                 + QStringLiteral(" FROM Paciente WHERE idPaciente = :id"),
                             {{QStringLiteral("id"), idPaciente}});
    return r.empty() ? QVariantMap() : r.front();
}

bool PatientStore::taken(const QString& column, const QString& value, int idPaciente) const
{
    const QString c = column.compare(QLatin1String("DNI"), Qt::CaseInsensitive) == 0 ? QStringLiteral("DNI")
                                                                                    : QStringLiteral("refPaciente");
    return m_dm
               .fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE \"%1\" = :v AND idPaciente <> :id").arg(c),
                           {{QStringLiteral("v"), value}, {QStringLiteral("id"), idPaciente}})
               .toInt()
        > 0;
}

int PatientStore::careHomeNumberUses(const QString& idPaResi, int idPaciente, const QString& refPaciente,
                                     const QVariant& codCategoria) const
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE IDPaResi = :resi");
    QVariantMap p{{QStringLiteral("resi"), idPaResi}};
    if (idPaciente > 0) {
        sql += QStringLiteral(" AND idPaciente <> :id");
        p.insert(QStringLiteral("id"), idPaciente);
    } else {
        sql += QStringLiteral(" AND COALESCE(refPaciente, '') <> COALESCE(:ref, '')");
        p.insert(QStringLiteral("ref"), refPaciente);
    }
    if (codCategoria.isValid() && !codCategoria.isNull()) {
        sql += QStringLiteral(" AND CodCategoria = :cat");
        p.insert(QStringLiteral("cat"), codCategoria.toInt());
    }
    return m_dm.fgleerdato(sql, p).toInt();
}

QVariantMap PatientStore::careHomeDefaults(int codCategoria) const
{
    const auto r = m_dm.rows(QStringLiteral("SELECT iTipoCategoria, Direccion, email, Telefono, medico FROM TabMaestras "
                                            "WHERE CodTab = 0 AND Codigo = :c"),
                             {{QStringLiteral("c"), codCategoria}});
    if (r.empty() || rowValue(r.front(), QStringLiteral("iTipoCategoria")).toInt() != 1)
        return {};
    const QVariantMap& row = r.front();
    return {{QStringLiteral("Direccion"), rowValue(row, QStringLiteral("Direccion"))},
            {QStringLiteral("Email"), rowValue(row, QStringLiteral("email"))},
            {QStringLiteral("Telefono"), rowValue(row, QStringLiteral("Telefono"))},
            {QStringLiteral("Medico"), rowValue(row, QStringLiteral("medico"))}};
}

int PatientStore::loadCount(int idPaciente) const
{
    return m_dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE idPaciente = :p"), {{QStringLiteral("p"), idPaciente}})
        .toInt();
}

int PatientStore::treatmentLineCount(int idPaciente) const
{
    return m_dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p"), {{QStringLiteral("p"), idPaciente}})
        .toInt();
}

PatientStore::Toggle PatientStore::toggleKind(int idPaciente) const
{
    const auto r = m_dm.rows(QStringLiteral("SELECT Iactivo, FechaBaja FROM Paciente WHERE idPaciente = :id"),
                             {{QStringLiteral("id"), idPaciente}});
    if (r.empty() || rowValue(r.front(), QStringLiteral("Iactivo")).toInt() == 2)
        return Toggle::None;
    return dbToDate(rowValue(r.front(), QStringLiteral("FechaBaja"))).isValid() ? Toggle::Reactivate : Toggle::Deactivate;
}

std::optional<bool> PatientStore::toggleActive(int idPaciente, bool deleteStock) const
{
    const Toggle kind = toggleKind(idPaciente);
    if (kind == Toggle::None)
        return std::nullopt;
    QSqlDatabase db = m_dm.mainDb();
    Transaction t(db);
    const QVariantMap where{{QStringLiteral("id"), idPaciente}};
    if (kind == Toggle::Deactivate) {
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("FechaBaja"), QDate::currentDate()}, {QStringLiteral("Iactivo"), 0}},
                   QStringLiteral("idPaciente = :id"), where);
        if (deleteStock)
            runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idPaciente = :id"), where);
    } else {
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("FechaBaja"), QVariant()}, {QStringLiteral("Iactivo"), 1}},
                   QStringLiteral("idPaciente = :id"), where);
    }
    t.commit();
    return kind == Toggle::Reactivate;
}

bool PatientStore::deletePatient(int idPaciente, const QString& accion) const
{
    if (row(idPaciente).isEmpty() || loadCount(idPaciente) > 0 || treatmentLineCount(idPaciente) > 0)
        return false;
    QSqlDatabase db = m_dm.mainDb();
    Transaction t(db);
    const QVariantMap p{{QStringLiteral("p"), idPaciente}};
    runQuery(db, QStringLiteral("DELETE FROM SPDHIST WHERE Idpaciente = :p"), p);
    runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idPaciente = :p"), p);
    runQuery(db, QStringLiteral("DELETE FROM Paciente WHERE idPaciente = :p"), p);
    RegistrarLopdPaciente(m_dm, idPaciente, accion, eBaja);
    t.commit();
    return true;
}

void RegistrarLopdPaciente(TDM& dm, int idPaciente, const QString& accion, int operacion)
{
    const QString user = dm.Usuario() ? dm.Usuario()->Usuario : QString();
    TLOPD(0).Registrar_lopd(user, accion, eAceptado, Toperaciones(operacion), QString::number(idPaciente));
}

} // namespace qorv
