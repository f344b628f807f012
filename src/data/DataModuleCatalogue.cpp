// The data module (data/DataModule.h): categories, medications and prescriptions.
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/DataModuleRows.h"
#include "data/SyncScheduler.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/ColumnList.h"
#include "base/db/Schema.h"
#include "data/CalcFields.h"
#include "data/LoadReadRows.h"
#include "data/PatientNameSearch.h"
#include "settings/Settings.h"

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

// --- Categories and medications ----------------------------------------------------------------------

int TDM::MaxCategoria(int vCodtab)
{
    // SQL's MAX over no rows is NULL, not zero, so the null test is what starts an empty vCodtab
    // at 1. Otherwise the result is one past the highest code: with 1, 2 and 7 stored it gives 8,
    // and the gaps stay unused. Nothing is reserved here, so two calls before an insert return the
    // same number.
    const QVariant v = fgleerdato(QStringLiteral("SELECT MAX(Codigo) FROM TabMaestras WHERE CodTab = :t"),
                                  {{QStringLiteral("t"), vCodtab}});
    return v.isNull() ? 1 : v.toInt() + 1;
}

// Text that is not a number gives an empty string without a query. getCategoriaName differs: it
// answers an unknown code with a message.
QString TDM::DESCCategoria(const QString& vCod)
{
    int code = 0;
    if (!textToInt(vCod, &code))
        return QString();
    return fgleerdato(QStringLiteral("SELECT Descripcion FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c"),
                      {{QStringLiteral("c"), code}})
        .toString();
}

// The column name is pasted into the SQL because an identifier cannot be a bound value. Pass only
// fixed column names, as the four getters below do; the code itself is bound.
QString TDM::categoriaColumn(int codCategoria, const QString& column)
{
    const auto r = rows(
        QStringLiteral("SELECT \"%1\" FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c LIMIT 1").arg(column),
        {{QStringLiteral("c"), codCategoria}});
    // An unknown code gives a message ending in the number, not an empty string. The tax number,
    // address and Franjas getters return it too, so a non-empty result does not prove that the
    // category exists.
    if (r.empty())
        return Lng(QStringLiteral("STR_CATEGORIA_INEXISTENTE"), QStringLiteral("Categoria No Asignada ")) + ' '
            + QString::number(codCategoria);
    // The query selects a single column, so the first entry of the row map is the value wanted; a
    // NULL there becomes an empty string.
    return r.front().first().toString();
}

QString TDM::getCategoriaName(int c)
{
    return categoriaColumn(c, QStringLiteral("Descripcion"));
}
QString TDM::getCategoriaCIF(int c)
{
    return categoriaColumn(c, QStringLiteral("NIF"));
}
QString TDM::getCategoriaDIR(int c)
{
    return categoriaColumn(c, QStringLiteral("Direccion"));
}
QString TDM::getCategoriaFranjas(int c)
{
    return categoriaColumn(c, QStringLiteral("Franjas"));
}

// Columns are read by position: the SQL handed in must select the code first and the text second.
QList<TCodigos> TDM::codigos(const QString& sql)
{
    QList<TCodigos> out;
    QSqlQuery q = runQuery(mainDb(), sql);
    while (q.next())
        out.append(TCodigos(q.value(0).toInt(), q.value(1).toString()));
    return out;
}

QList<TCodigos> TDM::Categorias_Carga()
{
    return codigos(QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0 ORDER BY Descripcion"));
}

// The entry with code 0 is put ahead of the stored categories, so it stays on top whatever its
// translated text, while the rest keep their order by description.
QList<TCodigos> TDM::Categorias_Carga_TODAS()
{
    QList<TCodigos> out{
        TCodigos(0, Lng(QStringLiteral("STR_SIN_CATEGORIA"), QStringLiteral("SIN CATEGORIA ASIGNADA")))};
    out.append(Categorias_Carga());
    return out;
}

// Sorted by rowid, the table's own row key, and not by description as in Categorias_Carga.
QList<TCodigos> TDM::AgruFac_Carga()
{
    return codigos(
        QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE IGrufac = 1 AND CodTab = 0 ORDER BY rowid"));
}

QList<TCodigos> TDM::AgruEsp_Carga()
{
    return codigos(QStringLiteral(
        "SELECT Codigo, Descripcion FROM TabMaestras WHERE ITrataEsp = 1 AND CodTab = 0 ORDER BY rowid"));
}

// Null needs its own query, because in SQL a comparison with NULL is never true and "CodCategoria
// = NULL" would count nobody. Code 0 is a different case: it goes to the second query and counts
// patients with a stored 0, not those with NULL.
bool TDM::CategoriaIsUsed(const QVariant& codCategoria)
{
    if (codCategoria.isNull())
        return fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE CodCategoria IS NULL")).toInt() > 0;
    return fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE CodCategoria = :c"),
                      {{QStringLiteral("c"), codCategoria.toInt()}})
               .toInt()
        > 0;
}

void TDM::CategoriasAdd(int codigo, const QString& descripcion)
{
    insertRow(mainDb(), DatabaseKind::Main, QStringLiteral("TabMaestras"),
              {{QStringLiteral("CodTab"), 0},
               {QStringLiteral("Codigo"), codigo},
               {QStringLiteral("Descripcion"), descripcion}});
}

// TabMaestras holds other lists under other CodTab values; the condition keeps them. Patients are
// not changed by this statement, so their CodCategoria may name a category that is gone, which
// categoriaColumn then answers with its message.
void TDM::CategoriasDeleteAll()
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM TabMaestras WHERE CodTab = 0"));
}

QString TDM::getCodRelPaci(int idPaciente)
{
    return fgleerdato(QStringLiteral("SELECT CodRelPaci FROM Paciente WHERE idPaciente = :id"),
                      {{QStringLiteral("id"), idPaciente}})
        .toString();
}

QString TDM::GetMedicamentoByRef(int referencia)
{
    const auto r = rows(
        QStringLiteral("SELECT Medicamento, Descripcion, DescUsuario FROM Medicamento WHERE idMedicamento = :id"),
        {{QStringLiteral("id"), referencia}});
    // A missing medication comes back as a sentence in place of a name, so callers cannot detect
    // it by testing for an empty string.
    if (r.empty())
        return QStringLiteral("El medicamento con la referencia") + QString::number(referencia)
            + QStringLiteral(" no Existe");
    return MediDescri(rowText(r.front(), QStringLiteral("Medicamento")),
                      rowText(r.front(), QStringLiteral("Descripcion")),
                      rowText(r.front(), QStringLiteral("DescUsuario")));
}

// Text that is not a number is answered with false before any query. A NULL flag converts to 0,
// and just the value 1 counts as true.
bool TDM::EsMedicamentoPinActiv(const QString& referencia)
{
    int id = 0;
    if (!textToInt(referencia, &id))
        return false;
    return fgleerdato(QStringLiteral("SELECT IPrinActiv FROM Medicamento WHERE idMedicamento = :id"),
                      {{QStringLiteral("id"), id}})
               .toInt()
        == 1;
}

void TDM::PacientesDeleteAll()
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM Paciente"));
}

int TDM::MedicamentosCuenta()
{
    return fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Medicamento")).toInt();
}

std::vector<QVariantMap> TDM::Medicamentos()
{
    auto all = rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("Medicamento"))
                    + QStringLiteral(" FROM Medicamento ORDER BY Medicamento"));
    std::vector<QVariantMap> out;
    out.reserve(all.size());
    for (QVariantMap& row : all) {
        const QString display = MediDescri(rowText(row, QStringLiteral("Medicamento")),
                                           rowText(row, QStringLiteral("Descripcion")),
                                           rowText(row, QStringLiteral("DescUsuario")));
        // The filter runs here and not in the SQL because it tests the text MediDescri composes,
        // which is not a stored column. It depends on FiltroMedicamentos and
        // SoloMedicamentosManuales as they are set at the moment of the call.
        if (!MedicamentoAceptado(FiltroMedicamentos, SoloMedicamentosManuales, display,
                                 rowValue(row, QStringLiteral("iManual"))))
            continue;
        row.insert(QStringLiteral("MediDescri"), display);
        // The row is moved, not copied, so it must already hold MediDescri; its entry in `all` is
        // not read again.
        out.push_back(std::move(row));
    }
    return out;
}

// Adds or overwrites: the update is tried first, and a row is inserted only if no row had this id.
// Columns outside `values`, such as DescUsuario, are not written by the update. Both steps share
// one transaction, so the test and the insert belong together.
void TDM::MedicamentosAdd(int idMedicamento, const QString& medicamento, const QString& descripcion, int unidades,
                          double pvp, bool spd, int imanual)
{
    // Definido follows imanual: 1 stores true, any other value stores false.
    const QVariantMap values{{QStringLiteral("Medicamento"), medicamento},
                             {QStringLiteral("Descripcion"), descripcion},
                             {QStringLiteral("Unidades"), unidades},
                             {QStringLiteral("PVP"), pvp},
                             {QStringLiteral("SPD"), spd},
                             {QStringLiteral("iManual"), imanual},
                             {QStringLiteral("Definido"), imanual == 1}};
    Transaction t(mainDb());
    const int changed = updateRows(mainDb(), DatabaseKind::Main, QStringLiteral("Medicamento"), values,
                                   QStringLiteral("idMedicamento = :id"), {{QStringLiteral("id"), idMedicamento}});
    if (changed == 0) {
        // The id is added to a copy because the update uses it in its condition, while the insert
        // needs it as a column value.
        QVariantMap v = values;
        v.insert(QStringLiteral("idMedicamento"), idMedicamento);
        insertRow(mainDb(), DatabaseKind::Main, QStringLiteral("Medicamento"), v);
    }
    t.commit();
}

void TDM::MedicamentosDelete(int idMedicamento)
{
    // Its GTIN codes go with it (see MedicationStore::remove).
    Transaction t(mainDb());
    const QVariantMap id{{QStringLiteral("id"), idMedicamento}};
    // The codes are deleted before the medication they point to, so no step leaves a code without
    // its medication. Prescriptions, treatment and stock are not named here; their lists use a
    // LEFT JOIN on Medicamento and so still show a row whose medication is missing.
    runQuery(mainDb(), QStringLiteral("DELETE FROM MediCodbar WHERE idMedicamento = :id"), id);
    runQuery(mainDb(), QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = :id"), id);
    t.commit();
}

// Writes just these two columns. The count of changed rows is not looked at, so an unknown id
// passes without notice.
void TDM::MedicamentoUpd(int idMedicamento, int unidades, bool spd)
{
    updateRows(mainDb(), DatabaseKind::Main, QStringLiteral("Medicamento"),
               {{QStringLiteral("Unidades"), unidades}, {QStringLiteral("SPD"), spd}},
               QStringLiteral("idMedicamento = :id"), {{QStringLiteral("id"), idMedicamento}});
}

void TDM::RecetaDelete(int idReceta)
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM Receta WHERE idReceta = :id"), {{QStringLiteral("id"), idReceta}});
}

int TDM::RecetaAppend(int idMedicamento, const QDate& fecha, const QString& medico, double pvp)
{
    // The prescription goes to the current patient, so one of the Paciente_Sel methods must have
    // selected one first; id 0 means none.
    if (m_idPacienteActivo == 0)
        throw DatabaseError(QStringLiteral("no patient is selected"));
    return int(insertRow(mainDb(), DatabaseKind::Main, QStringLiteral("Receta"),
                         {{QStringLiteral("idPaciente"), m_idPacienteActivo},
                          {QStringLiteral("idMedicamento"), idMedicamento},
                          {QStringLiteral("FechaReceta"), fecha},
                          {QStringLiteral("MedicoReceta"), medico},
                          {QStringLiteral("PVP"), pvp}}));
}

std::vector<QVariantMap> TDM::Usuarios()
{
    auto r = rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("Usuario"))
                  + QStringLiteral(" FROM Usuario ORDER BY idUsuario"));
    for (QVariantMap& row : r) {
        const QVariant perfil = rowValue(row, QStringLiteral("idPerfil"));
        row.insert(QStringLiteral("Perfil"), perfil.isNull() ? QString() : PerfilNombre(perfil.toInt()));
        // The value under this key is replaced by a mask before the rows leave the method. Do not
        // write such a row back to Usuario whole, or the four stars would be stored as the
        // password.
        row.insert(QStringLiteral("password"), QStringLiteral("****"));
    }
    return r;
}

// Deletes dependent rows before the rows they refer to, in one transaction. The order matters for
// RecargaTomasRetornadas: its condition reads Recarga, so if Recarga were emptied first it would
// match nothing. Its rows for loads not in Recarga are kept. Medications and categories are not in
// the list.
void TDM::DB_Empty()
{
    Transaction t(mainDb());
    for (const char* sql : {"DELETE FROM Receta", "DELETE FROM RecargaLinea",
                            "DELETE FROM RecargaTomasRetornadas WHERE idRecarga IN (SELECT idRecarga FROM Recarga)",
                            "DELETE FROM Recarga", "DELETE FROM SPD", "DELETE FROM Inventario", "DELETE FROM Paciente",
                            "DELETE FROM Usuario"})
        runQuery(mainDb(), QString::fromLatin1(sql));
    t.commit();
    // The selected patient's row has just been deleted, so the selection is dropped once the
    // commit is done.
    clearPaciente();
}

} // namespace qorv
