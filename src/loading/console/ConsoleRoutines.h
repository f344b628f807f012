#pragma once
// The plain routines of the load-file console: the portion a medicine name
// stands for, the two name conversions of the console's save, the patient
// reference of a load and the code printed on the console's label.
#include "loading/format/LoadFile.h"
#include "machine/Fraction.h"

#include <QDate>
#include <QString>

namespace qorv {

// The portion one count of a medicine stands for, from the first 20
// characters of its name: "1/2", "1/4", "1/8", "1/3", "2/3" (the first found
// in this order), exactly (1/8, not 0.12); one tablet when none is found.
Fraction ConvertirFraccionDosis(const QString& name);

// A new medicine's catalogue name: every "1/2", "1/4", "1/8", "1/3" and
// "2/3" removed (any case), trimmed.
QString NombreMedicamentoSinFraccion(const QString& name);
// A load line's name: trimmed, every fraction written in parentheses
// ("(1/2)").
QString NombreLineaConFraccion(const QString& name);
// The portion of a name that begins with "(1/2)", "(1/4)", "(1/3)", "(1/8)"
// or "(2/3)"; one tablet otherwise.
Fraction PorcionDePrefijo(const QString& name);

// A load file's line as the stored load keeps it, as the patient's load
// screen stores its lines: the portion one count stands for (the name's
// "1/2", ConvertirFraccionDosis), the line's name beginning with that
// portion's prefix ("(1/2) SINTROM") so that every reader of the stored
// line (labels, summary, returns, compliance) counts its cells as portions,
// and the load's CANTIDAD, the sum of its cells (portions, not tablets).
struct ConsoleStoredLine {
    QString nombre;
    Fraction porcion = Fraction::whole();
    qint64 celdas = 0; // portions in the cells
    Fraction comprimidos() const { return Fraction(celdas) * porcion; }
};
ConsoleStoredLine LineaGuardadaConsola(const QString& productName, const QString& counts);

// A load's patient reference: the reference, "|" and the identity number.
struct ReferenciaCarga {
    QString referencia; // before the first "|"
    QString dni; // after it; empty without "|"
};
ReferenciaCarga DividirReferencia(const QString& refPaciente);

// The 28 cells of a load, "1" where any of its pending lines with a non-zero
// total has a non-zero count.
QString MapaTomasCarga(const QList<PendingLoadLine>& lines, int numCarga);
// The 28 cells turned to begin with the weekday of `inicio` (Monday 1 to
// Sunday 7): cells 4 x weekday - 3 to 28, then 1 to 4 x weekday - 4.
QString RotarPatronSemana(const QString& mapa, const QDate& inicio);
// Some label line of the load has an spd other than "1".
bool HayLineasSinBlister(const QList<LabelLoadLine>& labels, int numCarga);
// "0", the blister number padded to 10 with "0" (a longer one whole), the
// start as yymmdd, the rotated week map and the outside-the-blister flag:
// 46 digits for a blister number of up to 10 characters. An invalid start
// date gives an empty code.
QString ConstruirCodigoEtiqueta(int numCarga, const QString& numBlister, const QList<PendingLoadLine>& lines,
                                const QList<LabelLoadLine>& labels, const QDate& inicio);

// A date of a load file (dd/mm/yyyy, also d/m/yyyy or with two-digit
// years); invalid when it does not read.
QDate FechaDeFichero(const QString& text);

} // namespace qorv
