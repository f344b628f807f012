#pragma once
// The names under which screens are registered in the table of screen
// openers (ScreenOpeners.h). One line per screen, in alphabetical order of
// the constant; the name is what the log shows when a screen cannot open.
#include <QString>

namespace qorv::screenname {

inline const QString Login = QStringLiteral("login");                    // login dialog, modal (app)
inline const QString MachineVersion = QStringLiteral("machineVersion");  // machine software version dialog (app)
inline const QString Main = QStringLiteral("main");                      // the main window (app)
inline const QString Medicamentos = QStringLiteral("medicamentos");      // medication master screen (catalogue)
inline const QString MedicamentoCargar = QStringLiteral("medicamentoCargar"); // medication or barcode file loading, modal (catalogue)
inline const QString MedicamentoCima = QStringLiteral("medicamentoCima");     // medicines agency lookup, modal (catalogue)
inline const QString MedicamentoEditar = QStringLiteral("medicamentoEditar"); // medication editor, modal (catalogue)
inline const QString MedicamentoGtin = QStringLiteral("medicamentoGtin");     // GTIN codes of a medication, modal (catalogue)
inline const QString MedicamentoNuevo = QStringLiteral("medicamentoNuevo");   // new medication in the editor, modal (catalogue)
// The first screen of the full edition, opened inside the main window when
// it is first shown (the patients' start screen, when it exists).
inline const QString Start = QStringLiteral("start");
inline const QString Users = QStringLiteral("users");                    // users screen (app)

} // namespace qorv::screenname
