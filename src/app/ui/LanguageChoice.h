#pragma once
// Choosing the program's language (IDIOMA on the settings screen, the
// main window's language items).
#include <QString>
#include <QStringList>

namespace qorv {

// Whether `entries` (the language file's "key=texts" lines) hold any text
// of language `idioma`: its own column, and for 5 and 6, which fall back to
// English, the English one too. Spanish, the base texts the program is
// written in, always has them.
bool languageHasTexts(const QStringList& entries, int idioma);

// A language is chosen only where the language file holds texts of it:
// otherwise every screen would stay as it was as if the choice had been
// made. Says so (naming the language as `name`, and how a pharmacy adds its
// texts) and returns true when the choice has to be refused.
bool refuseLanguageWithoutTexts(int idioma, const QString& name);

} // namespace qorv
