#include "data/CatalogueIdentity.h"

#include "base/db/Database.h"
#include "rules/MedicineIdentity.h"
#include "rules/PackCheck.h"
#include "settings/Settings.h"

#include <QSqlQuery>

namespace qorv {

int PaisPreferencias()
{
    const QString pais = preferenceValue(QStringLiteral("Pais"));
    return PaisDeTexto(pais.isEmpty() ? inikeys::Country.read() : pais);
}

QStringList CodigosDelMedicamento(const QString& codigo)
{
    return FormasCodigoMedicamento(codigo, PaisPreferencias());
}

std::optional<qint64> CodigoEnCatalogo(QSqlDatabase db, const QString& codigo, int pais)
{
    const std::optional<QString> forma = FormaEnCatalogo(codigo, pais, [&db](const QString& f) {
        bool ok = false;
        const qint64 id = f.toLongLong(&ok);
        if (!ok)
            return false;
        // Asked for each line of each load stored: prepared once, and let
        // go at once, so that no read stays open on the database.
        QSqlQuery& q = runCachedPositional(
            db, QStringLiteral("SELECT 1 FROM Medicamento WHERE idMedicamento = ? LIMIT 1"), {id});
        const bool found = q.next();
        q.finish();
        return found;
    });
    return forma ? std::optional<qint64>(forma->toLongLong()) : std::nullopt;
}

} // namespace qorv
