#include "data/PatientNameSearch.h"

#include "app/Log.h"
#include "data/Database.h"

#include <QSqlQuery>

namespace qorv {
namespace {

bool tieneColumnaBusqueda(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(Paciente)")))
        return false;
    while (q.next())
        if (q.value(1).toString().compare(QLatin1String("NombreBusqueda"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString NombreBusqueda(const QString& nombre)
{
    return nombre.toUpper();
}

int PrepararBusquedaNombres(QSqlDatabase db)
{
    if (!tieneColumnaBusqueda(db))
        return 0;
    QSqlQuery t(db);
    // Only SQL that every program has: any writer of Paciente runs it.
    if (!t.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"PACIENTE_NombreBusqueda_borrar\" "
                               "AFTER UPDATE OF Nombre ON Paciente WHEN NEW.Nombre IS NOT OLD.Nombre "
                               "BEGIN UPDATE Paciente SET NombreBusqueda = NULL WHERE idPaciente = NEW.idPaciente; END")))
        LogWrite(QStringLiteral(": ERROR: busqueda por nombre sin disparador"));
    t.finish();
    std::vector<std::pair<int, QString>> vacios;
    {
        QSqlQuery q = runQuery(db, QStringLiteral("SELECT idPaciente, Nombre FROM Paciente "
                                                  "WHERE NombreBusqueda IS NULL AND Nombre IS NOT NULL"));
        while (q.next())
            vacios.emplace_back(q.value(0).toInt(), q.value(1).toString());
    }
    if (vacios.empty())
        return 0;
    Transaction tr(db);
    for (const auto& [id, nombre] : vacios)
        runCachedStatement(db, QStringLiteral("UPDATE Paciente SET NombreBusqueda = :b WHERE idPaciente = :id"),
                           {{QStringLiteral("b"), NombreBusqueda(nombre)}, {QStringLiteral("id"), id}})
            .finish();
    tr.commit();
    return int(vacios.size());
}

std::vector<PacienteEncontrado> BuscarPacientesPorNombre(QSqlDatabase db, const QString& texto)
{
    QString buscado = NombreBusqueda(texto);
    if (buscado.isNull())
        buscado = QStringLiteral(""); // bound as '', not as Null: every name contains it
    std::vector<PacienteEncontrado> out;
    auto anadir = [&](const QSqlQuery& q, bool comparar) {
        const QString nombre = q.value(2).toString();
        if (comparar && !NombreBusqueda(nombre).contains(buscado))
            return;
        out.push_back({q.value(0).toInt(), q.value(1), nombre});
    };
    try {
        // The inner query reads only the small index of (NombreBusqueda,
        // Iactivo) ("+Iactivo" keeps SQLite from choosing another one);
        // only the rows found are read from the table.
        QSqlQuery& q = runCachedStatement(
            db, QStringLiteral("SELECT idPaciente, refPaciente, Nombre, NombreBusqueda IS NULL FROM Paciente "
                               "WHERE idPaciente IN (SELECT idPaciente FROM Paciente WHERE +Iactivo = 1 "
                               "AND (NombreBusqueda IS NULL OR instr(NombreBusqueda, :b) > 0)) ORDER BY idPaciente"),
            {{QStringLiteral("b"), buscado}});
        while (q.next())
            anadir(q, q.value(3).toBool());
        q.finish();
        return out;
    } catch (const DatabaseError&) {
        // A database without the search column: every name compared here.
        out.clear();
    }
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT idPaciente, refPaciente, Nombre FROM Paciente "
                                              "WHERE Iactivo = 1 ORDER BY idPaciente"));
    while (q.next())
        anadir(q, true);
    return out;
}

} // namespace qorv
