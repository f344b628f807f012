#pragma once
// What every follow-up record shares: the protected form of its free texts,
// the survey's result, the cell date and take of a blister, the analytic
// limits as stored, the two evolution loaders, the health resources and the
// master texts of problems and interventions, and the period of a diagnosis.
//
// Every free text of the follow-up tables is stored enciphered with random
// filler, so the same text never gives the same stored value: nothing here
// compares or searches a protected column in SQL.
#include "base/SharedChecks.h"
#include "base/db/RowEdit.h"
#include "data/MemTable.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

namespace qorv {

class TDM;

// --- Protected texts ----------------------------------------------------------

QString CodificarBase64(const QString& text);
QString DecodificarBase64(const QString& base64);
// The protected form of any text (accents and "€" included); the empty
// text stays empty.
QString Cifrar(const QString& text);

// A stored protected value as read back.
struct ProtectedText {
    QString stored; // as the column holds it
    QString plain; // the text; the unreadable marker when it did not decipher
    bool unreadable = false; // written by something else, or damaged
};
// Unprotects `stored`. A value that does not decipher, is not Base64 or is
// not UTF-8 reads as unreadable (logged with `where`, the table and column)
// instead of as noise.
ProtectedText LeerProtegido(const QString& stored, const QString& where = QString());
// The plain text, or the unreadable marker.
QString Descifrar(const QString& stored);
// What a screen shows for a value that does not decipher.
QString TextoIlegible();
// The value to store for an edited field: the stored value unchanged when
// it was unreadable and the field still shows the marker (nobody retyped
// it); else the protected form of `shown` (upper-cased first with `upper`).
QString ProtegerCampo(const ProtectedText& before, const QString& shown, bool upper);

// --- Survey -------------------------------------------------------------------

// Result of the four answers (0 "NO", 1 "SI"): 1 adherent, 2 voluntary
// non-adherence, 3 involuntary, 4 both.
int CalcularResultadoEncuesta(int rp1, int rp2, int rp3, int rp4);
// The translated text of a result; `texto` is left as it is for another code.
void TextoResultadoEncuesta(int resultado, QString& texto);
QString TextoResultadoEncuesta(int resultado);

// --- Blister cells --------------------------------------------------------------

// Writes "dd/mm/yyyy$t" (the date and take of `celda` of a blister that
// starts on `inicio` with take `primeraToma` in its first cell) into
// `texto`; a cell outside 1..28 leaves it unchanged and returns false.
bool FormatoDiaSemana(int celda, int primeraToma, const QDate& inicio, QString& texto);

// --- Analytic limits -------------------------------------------------------------

// The number format of the follow-up screens: the program's language's, so
// that a grid, its chart and the boxes beside them write a decimal alike,
// whatever the workstation's own format.
QLocale FormatoNumerosCuidado();
// A limit as typed, in `locale`: digits with its decimal separator, no
// group separators; a decimal point is read too, unless it could be that
// format's group separator (a point followed by three digits); nothing
// when the text is not such a number (blanks included).
std::optional<double> LeerLimiteTecleado(const QString& text, const QLocale& locale);
// A limit as stored (plain, after unprotecting): a decimal comma, and a
// point read as well; nothing for the empty text or a non-number.
std::optional<double> LeerLimiteGuardado(const QString& plain);
// The plain text a limit is stored as: a decimal comma whatever the locale.
QString TextoLimiteGuardado(double value);
// A limit shown for typing: in `locale`, so that it reads back as it is
// shown.
QString TextoLimiteTecleado(double value, const QLocale& locale);

// --- Periods and loaders -----------------------------------------------------------

struct Periodo {
    QDateTime desde;
    QDateTime hasta;
};
// The period of a diagnosis: its start to its end (6000 months from today
// while open); diagnosis -1, or one not found, from 6000 months before today
// to 6000 months after. `idPaciente` > 0 also requires the diagnosis to be
// that patient's.
Periodo PeriodoDiagnostico(TDM& dm, int idDiag, int idPaciente = 0, const QDate& hoy = QDate::currentDate());

// The layout CargarResultadosParametros fills: IDParam, DescParam, Vmax,
// Vmin, Fecha, valor, Fecini.
void CrearCDSResultados(MemTable& t);
// Appends the parameter's results of the patient in the diagnosis's
// period, newest first, each with the parameter's limits (Null when absent);
// a result without a value is left out. Creates the layout when `t` is not
// active.
void CargarResultadosParametros(TDM& dm, int idPaciente, int idParam, int idDiag, MemTable& t,
                                const QDate& hoy = QDate::currentDate());

// The layout CargarHistoricoTratamiento fills: IDMedicamento, Inicio, Fin,
// Posologia, SPDP, DescMedi, Causa, FechaCambio, IDVersion, ID.
void CrearCDSHistoricoTratamiento(MemTable& t);
// Appends the versions of the treatment line that changed something, with
// their causes, in the diagnosis's period; a version after which the line
// is gone gives a further "BORRADO" row.
void CargarHistoricoTratamiento(TDM& dm, int idSPD, int idDiag, MemTable& t, const QDate& hoy = QDate::currentDate());

// --- Master lists ----------------------------------------------------------------------

// Seeds the health resources and the master texts of problems and
// interventions when their tables are empty (one transaction). A resource
// table of an older database, whose description was too narrow for a
// protected text, is rebuilt while it is empty.
void AsegurarMaestrosSeguimiento(TDM& dm);
// The health resources in stored order (code, plain description).
QList<TCodigos> CargarRecursosSanitarios(TDM& dm);
// The master texts of a type (1 problems, 2 interventions), by text.
QStringList TextosMaestros(TDM& dm, int tipo);
// The problem text that asks for an explanation, in any letter case.
bool EsTextoOtros(const QString& texto);
// True when the language index is one of the Spanish ones (0, 7, 8), where
// "Otros" asks for an explanation.
bool IdiomaPideExplicacionOtros(int idioma);

// --- Messages of the follow-up checks -----------------------------------------------------

// A check that failed: its language key and Spanish text, and the control
// the cursor goes to.
struct CareProblem {
    QString key;
    QString spanish;
    QString focus;
    QString campo = {}; // the caption of the field refused, named after the message
    // The message made already, where a shared text names the field itself.
    QString made = {};
    QString message() const;
};
using CareCheck = std::optional<CareProblem>;

// A text stored enciphered holding a control character (a NUL pasted in):
// the database cannot see it through the cipher, so it is refused here,
// naming the field as the dialog captions it. `campoKey`/`campo` are the
// caption's translation key and Spanish text.
CareCheck ComprobarTextoProtegido(const QString& texto, const QString& focus, const char* campoKey, const char* campo);

// The shared checks of a period: blank start, end before start.
CareCheck ComprobarPeriodo(const QDate& inicio, const QDate& fin, const QString& focusInicio);

// "¿Estas seguro de querer borrar el registro seleccionado?"
QString PreguntaBorrarRegistro();

// --- Saving an edited record ---------------------------------------------------------------

// The edit of a stored follow-up record by its dialog: each column the
// dialog shows, as shown when the record was read and as shown now
// (protected texts plain).
struct EdicionSeguimiento {
    QString tabla, clave; // the table and its key column
    int id = 0;
    QVariantMap leida, editada;
    // The protected texts among the columns: the value stored when read,
    // and whether the text is stored in capitals.
    QHash<QString, std::pair<ProtectedText, bool>> protegidos;
    // The value stored for another column; unset: the value shown.
    std::function<QVariant(const QString& columna, const QVariant& valor)> guardado;
    // A stored row as the dialog would show it.
    std::function<QVariantMap(const QVariantMap& fila)> mostrada;
    bool filaEntera = false; // see RowEdit::wholeRow
};
// Writes only the columns the dialog changed (saveRowEdit), protected as
// ProtegerCampo does. A record changed elsewhere in a column the dialog
// changed too, or removed, throws RowEditRefused with the message for the
// user; nothing is then written. Answers what was written.
RowEditResult GuardarEdicionSeguimiento(TDM& dm, const EdicionSeguimiento& e);

// The save of one of a patient's follow-up records: `escribir` runs inside
// one write transaction that first reads whether the patient was deleted or
// pseudonymised at another workstation meanwhile; then nothing is written
// and RowEditRefused (Deleted) says so. Answers what `escribir` does.
int GuardarDelPaciente(TDM& dm, int idPaciente, const std::function<int()>& escribir);

} // namespace qorv
