#pragma once
// The updater program's run with its screens: the dialogs that show its
// messages and offers, the window shown while a restore keeps the database
// closed, and the error box of its data module.
#include "updater/UpdaterRun.h"

#include <QStringList>

namespace qorv::upd {

// The whole run of the updater program on `arguments` (those after the
// program's name). The application object, the log and the language list
// exist already.
UpdaterRunResult runUpdaterProgram(const QStringList& arguments);

} // namespace qorv::upd
