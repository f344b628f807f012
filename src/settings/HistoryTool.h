#pragma once
// The history database tool: a program of the installation, beside the
// running one, that the settings screen and the preferences dialog start.
// Their buttons show only while it is there.
#include <QString>

namespace qorv {

QString historyToolPath();
bool historyToolPresent();

// Starts that tool when it is there, without waiting for it: the product
// word, the language, the country and "1" as arguments, never through a
// shell. False when the tool is missing or cannot start; `error` then holds
// the user's message when it is there but did not start (empty when missing).
bool IniciarHistorizador(QString* error);

} // namespace qorv
