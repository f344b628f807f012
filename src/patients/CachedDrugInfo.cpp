/*
 * A mutex guards the stored answers but is not held while the inner service is queried: missing
 * lists the codes to ask for, fetch queries without touching the store, and store merges the
 * result in, replacing older answers.
 */
#include "patients/CachedDrugInfo.h"

#include <QMutexLocker>

namespace qorv {

QList<DrugInfoService::Message> CachedDrugInfo::mensajes(const QString& codigo)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_answers.constFind(codigo);
    // A stored answer can itself be empty, so only missing tells it from a code never stored.
    return it != m_answers.constEnd() ? *it : QList<Message>{};
}

QStringList CachedDrugInfo::missing(const QStringList& codigos) const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const QString& c : codigos)
        if (!m_answers.contains(c) && !out.contains(c))
            out.append(c);
    return out;
}

QHash<QString, QList<DrugInfoService::Message>> CachedDrugInfo::fetch(const QStringList& codigos) const
{
    QHash<QString, QList<Message>> out;
    if (!m_inner)
        return out;
    for (const QString& c : codigos)
        out.insert(c, m_inner->mensajes(c));
    return out;
}

void CachedDrugInfo::store(const QHash<QString, QList<Message>>& answers)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        m_answers.insert(it.key(), it.value());
}

} // namespace qorv
