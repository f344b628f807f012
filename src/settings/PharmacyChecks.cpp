#include "settings/PharmacyChecks.h"

#include "settings/Settings.h"
#include "base/SharedChecks.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace qorv {

namespace {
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

bool EsProvincia20() { return provincia("20"); }
bool EsProvincia20Marcada() { return EsProvincia20() && cofmMarcado(); }
bool EsProvincia19() { return provincia("19"); }
bool EsProvincia19Marcada() { return EsProvincia19() && cofmMarcado(); }

bool PacienteTrataEspecial(const QSqlDatabase& db, int idPaciente)
{
    QSqlDatabase handle = db;
    QSqlQuery q(handle);
    q.prepare(QStringLiteral("SELECT TabMaestras.ITrataEsp "
                             " FROM Paciente INNER JOIN TabMaestras ON Paciente.CodAgruEsp = TabMaestras.Codigo "
                             " WHERE TabMaestras.CodTab=0 AND Paciente.idPaciente= ?"));
    q.addBindValue(idPaciente);
    if (!q.exec() || !q.next())
        return false;
    return q.value(0).toInt() == 1;
}

bool PacienteConInventario(const QSqlDatabase& db, int idPaciente)
{
    QSqlDatabase handle = db;
    QSqlQuery q(handle);
    q.prepare(QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = ?"));
    q.addBindValue(idPaciente);
    if (!q.exec() || !q.next())
        return true;
    return q.isNull(0) || q.value(0).toInt() != 0;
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
