/*
 * Turns the text fields of a load file into what the console stores and prints. One group reads a
 * tablet fraction out of a medicine name and rewrites the name around it, and the stored line is
 * built from these together with the sum of its counts. The other group overlays a load's counts
 * into a 28-cell map, turns it to the start weekday and joins it with the blister number, date and
 * a flag into the label code. The functions keep no state between calls, and the fraction routines
 * share one ordered list.
 */
#include "loading/console/ConsoleRoutines.h"

#include "settings/Settings.h"

#include <QRegularExpression>

#include <algorithm>

namespace qorv {

namespace {

// The order decides which fraction wins when a name holds several, wherever each stands in the
// name.
const char* const kFractions[] = {"1/2", "1/4", "1/8", "1/3", "2/3"};

// Expects an entry of kFractions: whatever matches no branch comes out as 2/3, so a fraction added
// to the list needs its own branch here.
Fraction fractionOf(const QString& text)
{
    if (text == QLatin1String("1/2"))
        return Fraction::half();
    if (text == QLatin1String("1/4"))
        return Fraction::quarter();
    if (text == QLatin1String("1/8"))
        return Fraction::eighth();
    if (text == QLatin1String("1/3"))
        return Fraction::third();
    return Fraction::twoThirds();
}

} // namespace

Fraction ConvertirFraccionDosis(const QString& name)
{
    const QString head = name.left(20);
    for (const char* f : kFractions)
        if (head.contains(QLatin1String(f)))
            return fractionOf(QLatin1String(f));
    return Fraction::whole();
}

QString NombreMedicamentoSinFraccion(const QString& name)
{
    QString out = name;
    for (const char* f : kFractions)
        out.remove(QLatin1String(f), Qt::CaseInsensitive);
    return out.trimmed();
}

QString NombreLineaConFraccion(const QString& name)
{
    QString out = name.trimmed();
    // Text already in brackets is wrapped again here, "(1/2)" becoming "((1/2))", and the second
    // loop folds it back.
    for (const char* f : kFractions) {
        const QString plain = QLatin1String(f);
        out.replace(plain, QLatin1Char('(') + plain + QLatin1Char(')'));
    }
    // A name that already held "(1/2)" is not bracketed twice.
    for (const char* f : kFractions)
        out.replace(QStringLiteral("((%1))").arg(QLatin1String(f)), QStringLiteral("(%1)").arg(QLatin1String(f)));
    return out;
}

Fraction PorcionDePrefijo(const QString& name)
{
    for (const char* f : kFractions)
        if (name.startsWith(QLatin1Char('(') + QLatin1String(f) + QLatin1Char(')')))
            return fractionOf(QLatin1String(f));
    return Fraction::whole();
}

ConsoleStoredLine LineaGuardadaConsola(const QString& productName, const QString& counts)
{
    ConsoleStoredLine l;
    l.porcion = ConvertirFraccionDosis(productName);
    // A line of whole tablets keeps its name as the console always wrote it.
    // Read again, a stored name gives itself: its bracketed portion goes
    // before the name's fractions do.
    QString sinFraccion = productName;
    // Removing the bare "1/2" first would leave an empty "()" in the name.
    for (const char* f : kFractions)
        sinFraccion.remove(QLatin1Char('(') + QLatin1String(f) + QLatin1Char(')'));
    // Taking a fraction out of the middle leaves two spaces, which simplified() closes: "SINTROM
    // 1/2 COMP" ends as "(1/2) SINTROM COMP".
    sinFraccion = NombreMedicamentoSinFraccion(sinFraccion).simplified();
    l.nombre = l.porcion == Fraction::whole() ? NombreLineaConFraccion(productName)
                                              : l.porcion.prefix() + QLatin1Char(' ') + sinFraccion;
    try {
        // A negative sum is stored as 0, as are counts that do not convert.
        l.celdas = std::max(0, SumaLista(counts));
    } catch (const ConversionError&) {
        l.celdas = 0;
    }
    return l;
}

ReferenciaCarga DividirReferencia(const QString& refPaciente)
{
    const qsizetype bar = refPaciente.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {refPaciente, QString()};
    return {refPaciente.left(bar), refPaciente.mid(bar + 1)};
}

QString MapaTomasCarga(const QList<PendingLoadLine>& lines, int numCarga)
{
    QString mapa(28, QLatin1Char('0'));
    for (const PendingLoadLine& p : lines) {
        if (p.NumCarga != numCarga)
            continue;
        const QStringList counts = p.Posologia.split(QLatin1Char(';'));
        int total = 0;
        // A missing or unreadable cell counts as 0, since value() gives an empty string past the
        // end of the list.
        for (int i = 0; i < 28; ++i)
            total += counts.value(i).trimmed().toInt();
        if (total == 0)
            continue;
        for (int i = 0; i < 28; ++i)
            if (counts.value(i).trimmed().toInt() != 0)
                mapa[i] = QLatin1Char('1');
    }
    return mapa;
}

QString RotarPatronSemana(const QString& mapa, const QDate& inicio)
{
    const int d = inicio.dayOfWeek(); // Monday 1
    // Each day has four cells, so a Wednesday start (3) gives 9: cells 9 to 28 come first, then 1
    // to 8.
    const int from = 4 * d - 3; // 1-based first cell
    return mapa.mid(from - 1) + mapa.left(from - 1);
}

bool HayLineasSinBlister(const QList<LabelLoadLine>& labels, int numCarga)
{
    for (const LabelLoadLine& l : labels)
        if (l.NumCarga == numCarga && l.spd != QLatin1String("1"))
            return true;
    return false;
}

QString ConstruirCodigoEtiqueta(int numCarga, const QString& numBlister, const QList<PendingLoadLine>& lines,
                                const QList<LabelLoadLine>& labels, const QDate& inicio)
{
    // An invalid date has weekday 0, which would put the first cell at -3.
    if (!inicio.isValid())
        return {};
    QString blister = numBlister;
    if (blister.size() < 10)
        blister = QString(10 - blister.size(), QLatin1Char('0')) + blister;
    return QStringLiteral("0") + blister + inicio.toString(QStringLiteral("yyMMdd"))
        + RotarPatronSemana(MapaTomasCarga(lines, numCarga), inicio)
        + (HayLineasSinBlister(labels, numCarga) ? QStringLiteral("1") : QStringLiteral("0"));
}

QDate FechaDeFichero(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* format : {"dd/MM/yyyy", "d/M/yyyy", "dd/MM/yy", "d/M/yy", "yyyy-MM-dd"}) {
        QDate d = QDate::fromString(t, QString::fromLatin1(format));
        if (d.isValid()) {
            // Qt reads a two-digit year as 19yy, so "05/03/24" gives 1924 and becomes 2024, while
            // 50 to 99 stay in the 1900s.
            if (QString::fromLatin1(format).endsWith(QLatin1String("/yy")) && d.year() < 1950)
                d = d.addYears(100);
            return d;
        }
    }
    return {};
}

} // namespace qorv
