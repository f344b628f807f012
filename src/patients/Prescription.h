#pragma once
// A prescription the patient brought: which medication (or active
// ingredient), which doctor, which day, and the medication's price that
// day. Checked and stored with its access-log row in one transaction.
#include <QDate>
#include <QString>

namespace qorv {

class TDM;

struct RecetaDatos {
    int idMedicamento = 0; // the medication list's key; 0: none chosen
    int idPrincipio = 0; // the active-ingredient list's key; 0: none chosen
    QDate fecha;
    QString medico;
};

struct RecetaResultado {
    bool ok = false;
    int idReceta = 0;
    QString error; // what the user is told when not ok
    QString control; // the field to go back to
};

// Stores the prescription of `idPaciente`: the medication when one is
// chosen, else the active ingredient, at its current price. Refused (and
// nothing written) without either, for a code that names no medication,
// without a date or with a doctor's name longer than its column; a
// database failure writes nothing either.
RecetaResultado GuardarReceta(TDM& dm, int idPaciente, const RecetaDatos& datos, const QString& caption);

} // namespace qorv
