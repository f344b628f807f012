#pragma once
// The follow-up lists of one patient: the summary's tabs by diagnosis (with
// the incidents that returned cells tell), the problems, the incidents, the
// resource use and the analysis results by date. Every loader reads for the
// patient it is given, never the data module's current one, and lists a row
// whose medicine, resource or diagnosis has gone (with what it kept), so
// that nothing stored is out of reach.
#include "base/db/RowEdit.h"
#include "care/FollowUp.h"

#include <QColor>

#include <functional>

namespace qorv {

class TDM;

// --- Returned cells ------------------------------------------------------------------

// "LUNES DESAYUNO" ... "DOMINGO NOCHE" for cells 1 to 28, "TOMA EXTRA "
// for 29, the empty text otherwise.
QString TextoCeldaToma(int celda);
// The free lines of a returned cell's comment, each followed by a line feed.
QString ComentariosLibres(const QString& comentario);
// Whether two medicine codes stand for the same medicine.
using MismoMedicamento = std::function<bool(const QString& a, const QString& b)>;
// Equal codes or, in the full edition, the same homogeneous group (the
// catalogue of `dm` and the preferences).
MismoMedicamento MismoMedicamentoCatalogo(TDM& dm);
// The quantity that came back of `idMedicamento` (the first medication line
// of the same medicine); nullopt when no line names it.
std::optional<QString> CantidadMedicamentoComentario(const QString& comentario, int idMedicamento,
                                                     const MismoMedicamento& mismo);
// The day a returned cell was due. An extra take (29) has no day of its own
// in the week grid: it is dated on the load's first day.
QDate FechaCeldaRetornada(int celda, int primeraToma, const QDate& inicio);

// --- Summary by diagnosis -------------------------------------------------------------

// IDINCI, Fecha, Texto (800).
void CrearCDSIncidencias(MemTable& t);
// The patient's incidents of the medicine in the diagnosis's period, with
// the rows derived from returned cells (negative ids), newest first.
MemTable IncidenciasMedicamento(TDM& dm, int idPaciente, int idDiag, int idMedicamento, const MismoMedicamento& mismo,
                                const QDate& hoy = QDate::currentDate());
// Appends the rows derived from the returned cells of the patient's loads
// that start in `periodo`, main database first then history, each pass
// numbering from -1.
void AnadirIncidenciasRetornos(TDM& dm, int idPaciente, int idMedicamento, const Periodo& periodo,
                               const MismoMedicamento& mismo, MemTable& t);

// --- Problems (PRM) ------------------------------------------------------------------------

// "NO RESUELTO" (0), "RESUELTO" (1), empty for Null and any other state.
QString TextoEstadoPrm(const QVariant& estado);
// Green (1), red (0), the grey text colour (Null); invalid: the grid's own.
QColor ColorEstadoPrm(const QVariant& estado);
// IDPRM, IDPaciente, FechaIni, FechaFin, Estado, LEstado, TextoInci; newest first.
MemTable PrmPaciente(TDM& dm, int idPaciente);
MemTable PrmDiagnostico(TDM& dm, int idDiag);
// Deletes the problem with its interventions, medicines and diagnosis
// links, all or nothing. False when there is no such problem.
bool EliminarPRM(TDM& dm, int idPrm);

// --- Incidents ---------------------------------------------------------------------------------

// IDInci, Fecha, Texto, IDMedicamento, DescMedi (75); newest first. An
// incident whose medicine left the catalogue is listed with an empty text.
MemTable IncidenciasPaciente(TDM& dm, int idPaciente);
bool EliminarIncidencia(TDM& dm, int idInci);

// --- Resource use ------------------------------------------------------------------------------

// IDUsoRecurso, IDPaciente, Fecini, Fecfin, IDRecurso, CodDiag, Notas,
// DescRecurso, DescDiag, IDDiag; newest first; `idDiag` 0: every episode.
// The diagnosis texts are the diagnosis's own, or the episode's copies when
// it was deleted.
MemTable UsoRecursosPaciente(TDM& dm, int idPaciente, int idDiag = 0);
bool EliminarUsoRecurso(TDM& dm, int idUsoRecurso);

// --- Analysis results --------------------------------------------------------------------------

// Above an upper or below a lower limit that is present; a Null value never.
bool FueraDeLimites(const QVariant& valor, const QVariant& vmax, const QVariant& vmin);
// The dates with results, newest first (field Fecha).
QList<QDate> FechasAnalisis(TDM& dm, int idPaciente);
// IDPaciente, IDParam, DescParam, Valor, IDAnalResult, Vmax, Vmin.
void CrearCDSAnalisis(MemTable& t);
// The stored results of a date, by parameter text.
MemTable ResultadosFecha(TDM& dm, int idPaciente, const QDate& fecha);
// One empty row per parameter linked to a diagnosis open on the date (its
// end day included); a parameter of two diagnoses once.
MemTable ParametrosDebidos(TDM& dm, int idPaciente, const QDate& fecha);
// Stores every row as a new result under `fecha`, in one transaction.
void GuardarResultadosFecha(TDM& dm, int idPaciente, const QDate& fecha, const MemTable& t);
// Writes the value typed in one stored result (`fila`: its IDAnalResult and
// Valor, Null when emptied) over `mostrado`, the value the screen showed,
// checked in the write transaction. A value changed at another workstation
// since throws RowEditRefused ChangedElsewhere (unless it is the value typed
// here); a result deleted there (its date deleted) throws RowEditRefused
// Deleted and never comes back. Nothing is written then, nor for a row
// without a stored result or a value not changed (Unchanged).
RowEditOutcome EscribirValorAnalisis(TDM& dm, const QVariantMap& fila, const QVariant& mostrado);
// The message of a refused value, translated.
QString AvisoValorAnalisis(RowEditOutcome outcome);
// "Nuevo": no date, a date that has results already, or nothing due; else
// the due parameters are stored empty. `creada` tells whether rows were made.
CareCheck NuevaFechaAnalisis(TDM& dm, int idPaciente, const QDate& fecha, bool* creada = nullptr);
void EliminarResultadosFecha(TDM& dm, int idPaciente, const QDate& fecha);

} // namespace qorv
