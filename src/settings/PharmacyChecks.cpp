/*
 * Answers yes-or-no questions about the pharmacy and its patients from the preferences and the
 * main database. The province tests compare preference texts and give false while no preferences
 * are loaded. The patient queries run as cached statements and turn a DatabaseError into a fixed
 * answer of their own.
 */
#include "settings/PharmacyChecks.h"

#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "settings/Settings.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace qorv {

namespace {
// Both preferences are compared as exact text, so " 20" is not province 20.
bool provincia(const char* codigo)
{
    return preferenceValue(QStringLiteral("ofCP")) == QLatin1String(codigo)
        && preferenceValue(QStringLiteral("Pais")) == QLatin1String("0");
}
bool cofmMarcado()
{
    return preferenceValue(QStringLiteral("COFM")) == QLatin1String("1");
}
} // namespace

bool EsProvincia20()
{
    return provincia("20");
}
bool EsProvincia20Marcada()
{
    return EsProvincia20() && cofmMarcado();
}
bool EsProvincia19()
{
    return provincia("19");
}
bool EsProvincia19Marcada()
{
    return EsProvincia19() && cofmMarcado();
}

bool PacienteTrataEspecial(const QSqlDatabase& db, int idPaciente)
{
    // Asked at every blister of a run: the statement is prepared once.
    try {
        QSqlQuery& q = runCachedStatement(
            db,
            QStringLiteral("SELECT TabMaestras.ITrataEsp "
                           " FROM Paciente INNER JOIN TabMaestras ON Paciente.CodAgruEsp = TabMaestras.Codigo "
                           " WHERE TabMaestras.CodTab=0 AND Paciente.idPaciente= :p"),
            {{QStringLiteral("p"), idPaciente}});
        const bool especial = q.next() && q.value(0).toInt() == 1;
        // The cached statement outlives this call, so its result is released once the value has
        // been read.
        q.finish();
        return especial;
    } catch (const DatabaseError&) {
        // A failed query counts as no special treatment, whereas PacienteConInventario answers
        // true on failure.
        return false;
    }
}

bool PacienteConInventario(const QSqlDatabase& db, int idPaciente)
{
    try {
        QSqlQuery& q = runCachedStatement(db, QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = :p"),
                                          {{QStringLiteral("p"), idPaciente}});
        // A missing row becomes a null QVariant, so it gets the same answer as a Null column.
        const bool con = ConInventario(q.next() ? q.value(0) : QVariant());
        q.finish();
        return con;
    } catch (const DatabaseError&) {
        return true;
    }
}

bool ConInventario(const QVariant& iconInven)
{
    return iconInven.isNull() || iconInven.toInt() != 0;
}

bool ValidarDocumento(const QString& texto)
{
    return ValidarDocumento(texto, preferenceValue(QStringLiteral("Pais")));
}

QString TextoVersion()
{
    return VersionPrograma();
}

} // namespace qorv
