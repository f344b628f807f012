#include "data/PatientNameSearch.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "base/db/ProgramObjects.h"

#include <QSqlError>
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

// The trigram index of the search texts: a substring of three letters or
// more is found without reading every name. SQLite's FTS5 keeps it; the
// triggers keep it in step with NombreBusqueda whoever writes Paciente.
const QString& kIndiceTrigramas = programobjects::NameTrigramTable;

bool crearIndiceTrigramas(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '%1'").arg(kIndiceTrigramas)))
        return false;
    if (q.next())
        return true;
    q.finish();
    const QString t = quotedSqlName(kIndiceTrigramas);
    const QStringList sentencias{
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(NombreBusqueda, tokenize = 'trigram case_sensitive 1')")
            .arg(t),
        QStringLiteral("INSERT INTO %1 (rowid, NombreBusqueda) SELECT idPaciente, NombreBusqueda FROM Paciente "
                       "WHERE NombreBusqueda IS NOT NULL")
            .arg(t),
        QStringLiteral("CREATE TRIGGER %2 AFTER INSERT ON Paciente "
                       "WHEN NEW.NombreBusqueda IS NOT NULL BEGIN "
                       "INSERT INTO %1 (rowid, NombreBusqueda) VALUES (NEW.idPaciente, NEW.NombreBusqueda); END")
            .arg(t, quotedSqlName(programobjects::TriggerNameInserted)),
        QStringLiteral("CREATE TRIGGER %2 AFTER UPDATE OF NombreBusqueda, idPaciente "
                       "ON Paciente BEGIN DELETE FROM %1 WHERE rowid = OLD.idPaciente; "
                       "INSERT INTO %1 (rowid, NombreBusqueda) SELECT NEW.idPaciente, NEW.NombreBusqueda "
                       "WHERE NEW.NombreBusqueda IS NOT NULL; END")
            .arg(t, quotedSqlName(programobjects::TriggerNameChanged)),
        QStringLiteral("CREATE TRIGGER %2 AFTER DELETE ON Paciente BEGIN "
                       "DELETE FROM %1 WHERE rowid = OLD.idPaciente; END")
            .arg(t, quotedSqlName(programobjects::TriggerNameDeleted)),
    };
    // All or nothing: without the module (an SQLite built without FTS5) the
    // search reads the column's index instead.
    if (!db.transaction())
        return false;
    for (const QString& sql : sentencias) {
        if (!q.exec(sql)) {
            LogWrite(QStringLiteral(": BOOT: busqueda por nombre sin indice de trigramas: ") + q.lastError().text());
            q.finish();
            db.rollback();
            return false;
        }
    }
    q.finish();
    return db.commit();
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
    if (!t.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 "
                               "AFTER UPDATE OF Nombre ON Paciente WHEN NEW.Nombre IS NOT OLD.Nombre "
                               "BEGIN UPDATE Paciente SET NombreBusqueda = NULL WHERE idPaciente = NEW.idPaciente; END")
                    .arg(quotedSqlName(programobjects::TriggerNameRenamed))))
        LogWrite(QStringLiteral(": ERROR: busqueda por nombre sin disparador"));
    t.finish();
    crearIndiceTrigramas(db);
    std::vector<std::pair<int, QString>> vacios;
    {
        QSqlQuery q = runQuery(db,
                               QStringLiteral("SELECT idPaciente, Nombre FROM Paciente "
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
    // Many rows filled one by one leave the trigram index in many small
    // pieces: merged into one, a search reads each trigram once.
    if (vacios.size() > 1000) {
        QSqlQuery o(db);
        if (!o.exec(QStringLiteral("INSERT INTO %1 (%1) VALUES ('optimize')").arg(quotedSqlName(kIndiceTrigramas))))
            LogWrite(QStringLiteral(": BOOT: indice de trigramas sin optimizar: ") + o.lastError().text());
    }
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
        // Three letters or more: the trigram index names the candidates,
        // with the rows whose text is not filled in; each is checked on its
        // own text, so an index behind the table never lists a wrong name.
        if (buscado.size() >= 3) {
            try {
                QString frase = buscado;
                frase.replace(u'"', QStringLiteral("\"\""));
                QSqlQuery& q = runCachedStatement(
                    db,
                    QStringLiteral("SELECT idPaciente, refPaciente, Nombre, NombreBusqueda IS NULL FROM Paciente "
                                   "WHERE idPaciente IN (SELECT rowid FROM %1 WHERE %1 MATCH :frase "
                                   "UNION ALL SELECT idPaciente FROM Paciente WHERE NombreBusqueda IS NULL) "
                                   "AND +Iactivo = 1 AND (NombreBusqueda IS NULL OR instr(NombreBusqueda, :b) > 0) "
                                   "ORDER BY idPaciente")
                        .arg(quotedSqlName(kIndiceTrigramas)),
                    {{QStringLiteral("frase"), QString(u'"' + frase + u'"')}, {QStringLiteral("b"), buscado}});
                while (q.next())
                    anadir(q, q.value(3).toBool());
                q.finish();
                return out;
            } catch (const DatabaseError&) {
                out.clear(); // no trigram index: the column's index below
            }
        }
        // The inner query reads only the small index of (NombreBusqueda,
        // Iactivo) ("+Iactivo" keeps SQLite from choosing another one);
        // only the rows found are read from the table.
        QSqlQuery& q = runCachedStatement(
            db,
            QStringLiteral("SELECT idPaciente, refPaciente, Nombre, NombreBusqueda IS NULL FROM Paciente "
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
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT idPaciente, refPaciente, Nombre FROM Paciente "
                                          "WHERE Iactivo = 1 ORDER BY idPaciente"));
    while (q.next())
        anadir(q, true);
    return out;
}

} // namespace qorv
