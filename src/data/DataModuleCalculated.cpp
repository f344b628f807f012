// The data module (data/DataModule.h): rows with calculated fields: loads, treatment, stock and prescriptions of a patient.
#include "data/DataModule.h"
#include "data/DataModuleRows.h"
#include "data/CloudOutbox.h"
#include "data/SyncScheduler.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "data/CalcFields.h"
#include "data/LoadReadRows.h"
#include "base/db/ColumnList.h"
#include "base/db/Schema.h"
#include "data/PatientNameSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>

#include <set>

namespace qorv {

// --- Calculated rows ----------------------------------------------------------------------------------

std::vector<QVariantMap> TDM::Recargas(const QString& where, const QVariantMap& params, bool history)
{
    const QString table = history ? QStringLiteral("RecargaHist") : QStringLiteral("Recarga");
    QSqlDatabase db = history ? historyDb() : mainDb();
    QString sql = QStringLiteral("SELECT %1 FROM %2 R").arg(tableColumns(db, table, QStringLiteral("R")), table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += QStringLiteral(" ORDER BY R.idRecarga");
    // Kept prepared: a patient's loads are listed at every visit of a screen.
    QSqlQuery& q = runCachedStatement(db, sql, params);

    std::set<int> inCategory;
    const bool byCategory = !TCodCategoria.isEmpty();
    if (byCategory) {
        QSqlQuery c = runQuery(mainDb(), QStringLiteral("SELECT idPaciente FROM Paciente WHERE CAST(CodCategoria AS TEXT) = :c"),
                               {{QStringLiteral("c"), TCodCategoria}});
        while (c.next())
            inCategory.insert(c.value(0).toInt());
    }
    // A user missing from Usuario is remembered too, with an empty name.
    QHash<int, QString> userNames;
    auto userName = [&](const QVariant& id) {
        if (id.isNull() || id.toString().isEmpty())
            return QString();
        const int key = id.toInt();
        auto it = userNames.constFind(key);
        if (it == userNames.cend())
            it = userNames.insert(key, UsuarioName(key));
        return it.value();
    };

    std::vector<QVariantMap> out;
    const QStringList columnas = columnasConsulta(q);
    while (q.next()) {
        QVariantMap row = filaConsulta(q, columnas);
        if (byCategory && !inCategory.count(rowValue(row, QStringLiteral("idPaciente")).toInt()))
            continue;
        // A preparer whose user row was deleted leaves the name empty; the
        // situation still shows.
        row.insert(QStringLiteral("Preparador"), userName(rowValue(row, QStringLiteral("idUsuario"))));
        row.insert(QStringLiteral("Validador"), userName(rowValue(row, QStringLiteral("IdValidador"))));
        const int code = CodEntrega(rowValue(row, QStringLiteral("FechaEntrega")), rowValue(row, QStringLiteral("FechaRetornado")));
        row.insert(QStringLiteral("CodEntrega"), code);
        row.insert(QStringLiteral("SitEntrega"), SitEntregaText(code));
        row.insert(QStringLiteral("DescLEntrega"), DescLEntrega(rowValue(row, QStringLiteral("LEntrega"))));
        out.push_back(std::move(row));
    }
    q.finish();
    return out;
}

std::vector<QVariantMap> TDM::RecargasPaciente(int idPaciente)
{
    auto r = Recargas(QStringLiteral("R.idPaciente = :p"), {{QStringLiteral("p"), idPaciente}});
    std::reverse(r.begin(), r.end());
    return r;
}

std::vector<QVariantMap> TDM::TratamientoPaciente(int idPaciente)
{
    auto r = rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("SPD"), QStringLiteral("S"))
                      + QStringLiteral(", M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, "
                                       "M.Descripcion AS M_Descripcion, M.DescUsuario AS M_DescUsuario, M.SPD AS M_SPD "
                                       "FROM SPD S LEFT JOIN Medicamento M ON M.idMedicamento = S.idMedicamento "
                                       "WHERE S.idPaciente = :p ORDER BY S.id"),
                  {{QStringLiteral("p"), idPaciente}});
    for (QVariantMap& row : r) {
        const bool found = !row.value(QStringLiteral("M_id")).isNull();
        if (found) {
            row.insert(QStringLiteral("Medicamento"), MediDescri(row.value(QStringLiteral("M_Medicamento")).toString(),
                                                                 row.value(QStringLiteral("M_Descripcion")).toString(),
                                                                 row.value(QStringLiteral("M_DescUsuario")).toString()));
            row.insert(QStringLiteral("Qorv"), QorvLinea(rowValue(row, QStringLiteral("SPDP")),
                                                         row.value(QStringLiteral("M_SPD")).toInt() != 0));
            row.insert(QStringLiteral("DosisVer"), DosisVer(rowText(row, QStringLiteral("DosisEtiqueta")), rowText(row, QStringLiteral("Dosis"))));
        } else {
            row.insert(QStringLiteral("Medicamento"), QString());
            row.insert(QStringLiteral("Qorv"), false);
            row.insert(QStringLiteral("DosisVer"), QString());
        }
        for (const char* k : {"M_id", "M_Medicamento", "M_Descripcion", "M_DescUsuario", "M_SPD"})
            row.remove(QString::fromLatin1(k));
    }
    return r;
}

namespace {
MedicationNames namesFrom(const QVariantMap& row, const QString& prefix)
{
    MedicationNames n;
    n.found = !row.value(prefix + QStringLiteral("id")).isNull();
    n.id = row.value(prefix + QStringLiteral("id")).toInt();
    n.medicamento = row.value(prefix + QStringLiteral("Medicamento")).toString();
    n.descripcion = row.value(prefix + QStringLiteral("Descripcion")).toString();
    n.descUsuario = row.value(prefix + QStringLiteral("DescUsuario")).toString();
    return n;
}
} // namespace

std::vector<QVariantMap> TDM::InventarioPaciente(int idPaciente)
{
    auto r = rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("Inventario"), QStringLiteral("I"))
                      + QStringLiteral(", M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, "
                                       "M.Descripcion AS M_Descripcion, M.DescUsuario AS M_DescUsuario, "
                                       "X.idMedicamento AS X_id, X.Medicamento AS X_Medicamento, "
                                       "X.Descripcion AS X_Descripcion, X.DescUsuario AS X_DescUsuario "
                                       "FROM Inventario I LEFT JOIN Medicamento M ON M.idMedicamento = I.idMedicamento "
                                       "LEFT JOIN Medicamento X ON X.idMedicamento = I.IdMedicamentoReal "
                                       "WHERE I.idPaciente = :p ORDER BY I.idInventario"),
                  {{QStringLiteral("p"), idPaciente}});
    for (QVariantMap& row : r) {
        const StockProduct p = StockProductColumns(namesFrom(row, QStringLiteral("M_")), namesFrom(row, QStringLiteral("X_")));
        for (const char* k : {"M_id", "M_Medicamento", "M_Descripcion", "M_DescUsuario", "X_id", "X_Medicamento",
                              "X_Descripcion", "X_DescUsuario"})
            row.remove(QString::fromLatin1(k));
        row.insert(QStringLiteral("Medicamento"), p.medicamento);
        row.insert(QStringLiteral("MedicamentoReal"), p.medicamentoReal);
        row.insert(QStringLiteral("IDMedicamentoP"), p.idMedicamentoP == 0 ? QVariant() : QVariant(p.idMedicamentoP));
        row.insert(QStringLiteral("MedicamentoP"), p.medicamentoP);
    }
    return r;
}

std::vector<QVariantMap> TDM::RecetasPaciente(int idPaciente)
{
    return rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("Receta"), QStringLiteral("R"))
                    + QStringLiteral(", M.Medicamento AS Medicamento, M.Unidades AS Unidades FROM Receta R "
                                     "LEFT JOIN Medicamento M ON M.idMedicamento = R.idMedicamento "
                                     "WHERE R.idPaciente = :p ORDER BY R.idReceta DESC"),
                {{QStringLiteral("p"), idPaciente}});
}

void TDM::CargaInventarioStock(MemTable& cdsInventario, int codCategoria)
{
    QSqlQuery q = runQuery(mainDb(),
                           QStringLiteral("SELECT P.refPaciente, I.idMedicamento, I.Lote, I.NSerie, I.Caducidad, "
                                          "I.IdMedicamentoReal, I.CantidadRestante, I.idPaciente, P.Nombre, P.CodCategoria, "
                                          "M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, M.Descripcion AS M_Descripcion, "
                                          "M.DescUsuario AS M_DescUsuario, X.idMedicamento AS X_id, X.Medicamento AS X_Medicamento, "
                                          "X.Descripcion AS X_Descripcion, X.DescUsuario AS X_DescUsuario "
                                          "FROM Inventario I INNER JOIN Paciente P ON P.idPaciente = I.idPaciente "
                                          "LEFT JOIN Medicamento M ON M.idMedicamento = I.idMedicamento "
                                          "LEFT JOIN Medicamento X ON X.idMedicamento = I.IdMedicamentoReal "
                                          "WHERE P.Iactivo = 1 AND P.CodCategoria = :c"),
                           {{QStringLiteral("c"), codCategoria}});
    while (q.next()) {
        const QVariantMap row = filaConsulta(q);
        const MedicationNames med = namesFrom(row, QStringLiteral("M_"));
        const MedicationNames real = namesFrom(row, QStringLiteral("X_"));
        const QString idMed = rowText(row, QStringLiteral("idMedicamento"));
        const QString idReal = rowText(row, QStringLiteral("IdMedicamentoReal"));
        QString desc;
        const MedicationNames* last = nullptr;
        if (!idMed.isEmpty() && med.found) {
            desc = MediDescri(med.medicamento, med.descripcion, med.descUsuario);
            last = &med;
        }
        if (!idReal.isEmpty() && real.found) {
            desc = real.medicamento + ' ' + real.descripcion;
            last = &real;
        }
        if (idMed != idReal && !idReal.isEmpty()) {
            desc += '-';
            if (last)
                desc += !last->descUsuario.isEmpty() ? last->descUsuario
                                                     : QString::number(last->id) + ' ' + last->medicamento + ' ';
        }
        cdsInventario.append({{QStringLiteral("IDmedicamento"), rowValue(row, QStringLiteral("idMedicamento"))},
                              {QStringLiteral("Idpaciente"), rowValue(row, QStringLiteral("idPaciente"))},
                              {QStringLiteral("RefPaciente"), rowValue(row, QStringLiteral("refPaciente"))},
                              {QStringLiteral("medicamento"), QString(idMed + QLatin1Char(' ') + desc)},
                              {QStringLiteral("nombre"), rowValue(row, QStringLiteral("Nombre"))},
                              {QStringLiteral("cantidad"), rowValue(row, QStringLiteral("CantidadRestante"))},
                              {QStringLiteral("lote"), rowValue(row, QStringLiteral("Lote"))},
                              {QStringLiteral("NSerie"), rowValue(row, QStringLiteral("NSerie"))},
                              {QStringLiteral("caducidad"), dbToDateTime(rowValue(row, QStringLiteral("Caducidad")))}});
    }
}

} // namespace qorv
