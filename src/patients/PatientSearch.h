#pragma once
// Finding a patient by what a pharmacist types or scans: a reference, the
// patient number, a telephone number, an identity document number, a name
// fragment or a code read from a blister label or by the dispenser. The
// start screen and the patient workspace look patients up the same way but
// for two kinds (nine digits, and a name matching several patients).
#include "data/MemTable.h"

#include <QString>

#include <functional>

namespace qorv {

class TDM;

// Where the search comes from: the start screen reads nine digits as a
// telephone number, the workspace (opened from the patient list) as a
// reference.
enum class SearchOrigin { StartScreen, Workspace };

enum class SearchStatus {
    Found, // the data module's current patient is the patient found, and active
    NotFound, // "NO SE HA ENCONTRADO EL PACIENTE SOLICITADO"
    NotActive, // "EL PACIENTE SOLICITADO NO ESTA ACTIVO EN LA APLICACION"
    Cancelled, // several names matched and none was chosen: nothing is said
};

struct SearchResult {
    SearchStatus status = SearchStatus::NotFound;
    int kind = 0; // TipoCodigoLeido of the text
    QString shownText; // what the search field shows afterwards (a code becomes its patient number)
};

// Chooses one of several patients matched by name (fields Idpaciente,
// RefPaciente, Nombre); returns the chosen patient number as text, empty
// when the choice was cancelled.
using PatientPicker = std::function<QString(const MemTable& matches)>;

// Looks the patient up by the kind of `text`; afterwards the data module's
// current patient is the one found (none when nothing was found). A digit
// text that is no reference is tried as the patient number of its first 4
// digits, as a label's 8 digits carry it.
SearchResult BuscarPaciente(TDM& dm, const QString& text, SearchOrigin origin, const PatientPicker& picker);

// The warning a search result shows; empty for Found and Cancelled.
QString MensajeBusqueda(SearchStatus status);

// The log line of every opening of a patient: ": PACI: " and the current
// patient's reference ("0" when no patient is current).
void RegistrarPacienteActual(TDM& dm);

// The patient number a code read in the patient list names: the first 4
// characters of an 8-character text (whatever its check digit), other texts
// as blister codes. Empty when the code names no patient.
QString PacienteDeCodigoLista(const QString& code);

} // namespace qorv
