#pragma once

#include <QtGlobal>

namespace qorv {

// Changes whenever the texts Lng returns may have changed (another
// language, list or entry): what keeps such texts compares it.
quint64 languageTextsRevision();

} // namespace qorv
