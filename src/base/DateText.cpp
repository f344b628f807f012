#include "base/DateText.h"

namespace qorv {

QString TextoFechaHora(const QDateTime& momento)
{
    if (!momento.isValid())
        return QString();
    return momento.toString(momento.time() == QTime(0, 0) ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString TextoFecha(const QDate& dia)
{
    return dia.isValid() ? dia.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

} // namespace qorv
