/*
 * Puts the missing paths, one per line, under a heading.
 */
#include "data/MissingDatabase.h"

#include "base/Language.h"

namespace qorv {

QString missingDatabaseText(const QStringList& missingFiles)
{
    // An empty list still gives the heading and its line break.
    return Lng(QStringLiteral("MSG_BD_NO_ENCONTRADA"), QStringLiteral("NO SE ENCUENTRA EL FICHERO DE BASE DE DATOS:"))
        + QLatin1Char('\n') + missingFiles.join(QLatin1Char('\n'));
}

} // namespace qorv
