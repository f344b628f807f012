#pragma once
// The translation list: every user-visible text is a key with a Spanish
// default, looked up in the language file Qorv.lng.
#include <QString>

namespace qorv {

// Text of the current language for `key`, `def` when the key is unknown.
QString Lng(const QString& key, const QString& def);

} // namespace qorv
