/*
 * Answers every text lookup with the caller's default, whatever the key.
 */
#include "app/Language.h"

namespace qorv {

QString Lng(const QString& key, const QString& def)
{
    Q_UNUSED(key);
    return def;
}

} // namespace qorv
