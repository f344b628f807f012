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

std::optional<qint64> CodigoEnCatalogo(QSqlDatabase db, const QString& codigo, int pais)
{
    for (const QString& forma : FormasCodigoMedicamento(codigo, pais)) {
        bool ok = false;
        const qint64 id = forma.toLongLong(&ok);
        if (!ok)
            continue;
        QSqlQuery q = runQuery(db, QStringLiteral("SELECT idMedicamento FROM Medicamento WHERE idMedicamento = :m LIMIT 1"),
                               {{QStringLiteral("m"), id}});
        if (q.next())
            return q.value(0).toLongLong();
    }
    return std::nullopt;
}

} // namespace qorv
