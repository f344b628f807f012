#pragma once
// A watcher of the texts Lng gives (from any thread): what reaches the
// screen through a message key, which a translator reaches in the language
// file without a form's property path. The windows' caption checks use it.
#include <QString>

namespace qorv {

using LngWatcher = void (*)(const QString& text);
// Null: none.
void setLngWatcher(LngWatcher watcher);

} // namespace qorv
