#pragma once
// The 28-cell list of a blister week (28 values each followed by ";",
// Monday's four takes first) and the small text and date routines that go
// with it.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QColor;

namespace qorv {

// Sentinel expiries.
QDate FechaSinCaducidad(); // 31/12/2500: no expiry
QDate FechaCaducidadIlegible(); // 01/01/2500: unreadable expiry text

// Fields of a ";"-list; a final empty field after the last ";" is dropped.
QStringList CamposLista(const QString& lista);

// The list rotated to begin with the first cell of the date's weekday, each
// field written as an integer followed by ";". Empty (and *ok false) when the
// list has fewer than 28 fields or one is not an integer.
QString PatronDesdeDia(const QString& patron, const QDate& fecha, bool* ok = nullptr);

// First / last date among the seven from `fecha` whose four cells are not
// all "0"; `fecha` itself when none has takes or the list is not valid.
QDate PrimerDiaConTomas(const QString& patron, const QDate& fecha);
QDate UltimoDiaConTomas(const QString& patron, const QDate& fecha);

// First date on or after `fecha` whose weekday code (0 Sunday ... 6
// Saturday) is `codigo`; empty for an empty code or one outside 0-6.
std::optional<QDate> SiguienteDiaSemana(std::optional<int> codigo, const QDate& fecha);

// Re-maps of the four daily takes t1..t4, values copied as text.
QString DosisSemanaForma1(const QString& lista); // t1;0;t2;t3
QString DosisSemanaSoloNoche(const QString& lista); // 0;0;0;t4
QString DosisSemanaSinNoche(const QString& lista); // t1;t2;t3;0

// One line of a load of one medication, for CeldasLineaRecarga.
struct LoadMedicationLine {
    double cantidad = 0;
    QString medicamento; // product text, "(1/2) ..." for a half
};

struct MarkedCells {
    QStringList piece; // the cells walked, marked or copied
    int stop = 0; // index of the cell after the last marked one
};

// Walks the use list (28 cells "1"/"0") from cell index `inicio`: while
// portions remain a used cell gets `marcador` and takes one portion, other
// cells are copied. No portions: nothing walked, `stop` = `inicio`.
MarkedCells MarcarCeldasLinea(const QString& marcador, const QStringList& usoCeldas, int inicio, int porciones);

// Portions of a load line: cantidad x the fraction factor of its product
// text, rounded to the nearest integer (halves to even).
int PorcionesLinea(const LoadMedicationLine& linea);

// The 28-cell list of the cells that line `indice` of `lineas` (the load's
// lines of one medication, in line order) fills in the load's use list.
// Always 28 cells.
QString CeldasLineaRecarga(const QList<LoadMedicationLine>& lineas, int indice, const QString& usoCeldas);

// n-th ";"-field, 1 the first; empty for 0 or a missing field.
QString CampoN(const QString& texto, int n);
// n-th ";"-field counted from 0; empty when the list has fewer fields.
QString CampoPuntoYComa(const QString& texto, int n);
// The first 28 ";"-fields, each followed by ";", an empty or missing one as "0;".
QString Registro28Campos(const QString& texto);
// The text followed by fill characters up to `longitud`.
QString RellenarDerecha(const QString& texto, QChar relleno, int longitud);
// A dd/mm/yyyy date (day and month may have one digit) as dd/mm/yyyy; the
// text unchanged when it is not such a date.
QString NormalizarFecha(const QString& texto);

// Expiry of a pharmacy-interface text: yymmdd, or yyyymm with optional dd.
// Day "00" stands for the whole month (its last day). A six-digit text that
// is a valid yymmdd is that date, past or not; a longer text is read as
// yymmdd only when that month is not before `hoy`'s. "0" or empty: no expiry;
// nothing readable: FechaCaducidadIlegible().
QDate FechaCaducidadDeTexto(const QString& texto, const QDate& hoy = QDate::currentDate());

// Upper-case hexadecimal, two digits per byte.
QString BytesAHex(const QByteArray& bytes);

// The pharmacy's province: `ofCP` "28" in Spain ("0"); marked when `COFM` is "1".
bool EsProvincia28(const QString& ofCP, const QString& pais);
bool EsProvincia28Marcada(const QString& ofCP, const QString& pais, const QString& cofm);
// The same on the preferences ofCP, Pais and COFM.
bool EsProvincia28();
bool EsProvincia28Marcada();

// Red, green and blue as six hexadecimal digits.
QString ColorAHex(const QColor& color);

} // namespace qorv
