#pragma once
// The drug-information answers a screen already has: the stock panel's
// not-to-blister check reads them without waiting on the network; the
// codes it needs and has no answer for are fetched off the screen's thread
// and stored first.
#include "rules/RulesLookups.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

namespace qorv {

class CachedDrugInfo : public DrugInfoService {
public:
    explicit CachedDrugInfo(DrugInfoService* inner)
        : m_inner(inner)
    {
    }
    DrugInfoService* inner() const { return m_inner; }

    bool habilitado() const override { return m_inner && m_inner->habilitado(); }
    // The stored answer; none yet: empty.
    QList<Message> mensajes(const QString& codigo) override;
    // Those of `codigos` without a stored answer, each once.
    QStringList missing(const QStringList& codigos) const;
    // Asks the service for these codes (blocking: off the screen's thread).
    QHash<QString, QList<Message>> fetch(const QStringList& codigos) const;
    void store(const QHash<QString, QList<Message>>& answers);

private:
    DrugInfoService* m_inner;
    mutable QMutex m_mutex;
    QHash<QString, QList<Message>> m_answers;
};

} // namespace qorv
