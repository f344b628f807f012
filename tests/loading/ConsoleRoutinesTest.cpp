// The console's plain routines: portions from names, the two name
// conversions of the save, the reference of a load and the label code.
#include "loading/console/ConsoleRoutines.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

struct PortionCase {
    const char* name;
    qint64 num, den;
};

TEST(ConvertirFraccionDosis, ExactPortionsFromTheFirstTwentyCharacters)
{
    const PortionCase cases[] = {
        {"PARACETAMOL 1/2", 1, 2},
        {"SINTROM 1/4 MG", 1, 4},
        {"DIGOXINA 1/8", 1, 8},
        {"ALPRAZOLAM 1/3", 1, 3},
        {"ALPRAZOLAM 2/3", 2, 3},
        {"ENALAPRIL 20 MG", 1, 1},
        // The order of the test: "1/2" is found before "1/4".
        {"X 1/4 Y 1/2", 1, 2},
        // Past the twentieth character nothing counts.
        {"ABCDEFGHIJKLMNOPQRST 1/2", 1, 1},
        {"ABCDEFGHIJKLMNOPQ1/2", 1, 2},
        {"", 1, 1},
    };
    for (const PortionCase& c : cases) {
        const Fraction f = ConvertirFraccionDosis(QString::fromLatin1(c.name));
        EXPECT_EQ(f, Fraction(c.num, c.den)) << c.name;
    }
    // Eight eighths are one tablet, not 0.96.
    Fraction sum;
    for (int i = 0; i < 8; ++i)
        sum += ConvertirFraccionDosis(QStringLiteral("X 1/8"));
    EXPECT_EQ(sum, Fraction(1));
}

TEST(ConsoleNames, NewMedicineAndLoadLineNames)
{
    struct Case {
        const char* in;
        const char* catalogue;
        const char* line;
    } cases[] = {
        {"PARACETAMOL 1/2", "PARACETAMOL", "PARACETAMOL (1/2)"},
        {" 1/2 PARACETAMOL ", "PARACETAMOL", "(1/2) PARACETAMOL"},
        {"ALPRAZOLAM 2/3 MG", "ALPRAZOLAM  MG", "ALPRAZOLAM (2/3) MG"},
        {"(1/4) SINTROM", "() SINTROM", "(1/4) SINTROM"},
        {"ENALAPRIL", "ENALAPRIL", "ENALAPRIL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NombreMedicamentoSinFraccion(QString::fromLatin1(c.in)), QString::fromLatin1(c.catalogue)) << c.in;
        EXPECT_EQ(NombreLineaConFraccion(QString::fromLatin1(c.in)), QString::fromLatin1(c.line)) << c.in;
    }
    EXPECT_EQ(PorcionDePrefijo(QStringLiteral("(1/2) PARACETAMOL")), Fraction::half());
    EXPECT_EQ(PorcionDePrefijo(QStringLiteral("(2/3) X")), Fraction::twoThirds());
    EXPECT_EQ(PorcionDePrefijo(QStringLiteral("PARACETAMOL (1/2)")), Fraction::whole());
}

// A file's line as the load stores it: the portion's prefix first, as the
// load screens name a portion line (every reader of the load counts its
// cells by it), and the cells' portions as its quantity. A stored name read
// again gives itself.
TEST(ConsoleNames, AStoredLineNamesItsPortionFirstAndCountsItsCells)
{
    const QString sevenNights = QStringLiteral("0;0;0;1;").repeated(7);
    const struct {
        const char* in;
        const char* stored;
        Fraction porcion;
        qint64 celdas;
        Fraction comprimidos;
    } cases[] = {
        {"SINTROM 1/2", "(1/2) SINTROM", Fraction::half(), 7, Fraction(7, 2)},
        {"(1/2) SINTROM", "(1/2) SINTROM", Fraction::half(), 7, Fraction(7, 2)},
        {"SINTROM (1/2) 4 MG", "(1/2) SINTROM 4 MG", Fraction::half(), 7, Fraction(7, 2)},
        {" 1/4 PARACETAMOL 1G", "(1/4) PARACETAMOL 1G", Fraction::quarter(), 7, Fraction(7, 4)},
        {"X 1/8", "(1/8) X", Fraction::eighth(), 7, Fraction(7, 8)},
        {"ALPRAZOLAM 2/3", "(2/3) ALPRAZOLAM", Fraction::twoThirds(), 7, Fraction(14, 3)},
        {"ENALAPRIL 20 MG", "ENALAPRIL 20 MG", Fraction::whole(), 7, Fraction(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const ConsoleStoredLine l = LineaGuardadaConsola(QString::fromLatin1(c.in), sevenNights);
        EXPECT_EQ(l.nombre, QString::fromLatin1(c.stored));
        EXPECT_EQ(l.porcion, c.porcion);
        EXPECT_EQ(l.celdas, c.celdas);
        EXPECT_EQ(l.comprimidos(), c.comprimidos);
        EXPECT_EQ(PorcionDePrefijo(l.nombre), c.porcion) << "the stored name gives its portion back";
    }
    EXPECT_EQ(LineaGuardadaConsola(QStringLiteral("VENTOLIN"), QString()).celdas, 0);
}

TEST(ConsoleReference, SplitAtTheFirstBar)
{
    ReferenciaCarga r = DividirReferencia(QStringLiteral("1234|12345678Z"));
    EXPECT_EQ(r.referencia, QStringLiteral("1234"));
    EXPECT_EQ(r.dni, QStringLiteral("12345678Z"));
    r = DividirReferencia(QStringLiteral("1234"));
    EXPECT_EQ(r.referencia, QStringLiteral("1234"));
    EXPECT_TRUE(r.dni.isEmpty());
    r = DividirReferencia(QStringLiteral("A|B|C"));
    EXPECT_EQ(r.dni, QStringLiteral("B|C"));
}

PendingLoadLine line(int numCarga, const QList<int>& cells, int value = 1)
{
    PendingLoadLine p;
    p.NumCarga = numCarga;
    QStringList counts(28, QStringLiteral("0"));
    for (int c : cells)
        counts[c - 1] = QString::number(value);
    p.Posologia = counts.join(QLatin1Char(';'));
    return p;
}

LabelLoadLine label(int numCarga, const char* spd)
{
    LabelLoadLine l;
    l.NumCarga = numCarga;
    l.spd = QString::fromLatin1(spd);
    return l;
}

TEST(ConsoleLabelCode, BlisterFromWednesdaySecondOfJuly2025)
{
    // Monday breakfast (cell 1), Wednesday breakfast (9) and Sunday night (28)
    // of load 1; load 2 and an all-zero line of load 1 add nothing.
    const QList<PendingLoadLine> lines{line(1, {1, 9}), line(1, {28}), line(1, {}, 0), line(2, {2, 3})};
    const QString mapa = MapaTomasCarga(lines, 1);
    EXPECT_EQ(mapa, QStringLiteral("1000000010000000000000000001"));
    const QDate wednesday(2025, 7, 2);
    ASSERT_EQ(wednesday.dayOfWeek(), 3);
    // Cells 9 to 28, then 1 to 8.
    EXPECT_EQ(RotarPatronSemana(mapa, wednesday), mapa.mid(8) + mapa.left(8));

    const QString withOutside = ConstruirCodigoEtiqueta(1, QStringLiteral("00120050"), lines,
                                                        {label(1, "1"), label(1, "0")}, wednesday);
    EXPECT_EQ(withOutside,
              QStringLiteral("0") + QStringLiteral("0000120050") + QStringLiteral("250702") + mapa.mid(8) + mapa.left(8)
                  + QStringLiteral("1"));
    EXPECT_EQ(withOutside.size(), 46);
    const QString inside = ConstruirCodigoEtiqueta(1, QStringLiteral("00120050"), lines, {label(1, "1")}, wednesday);
    EXPECT_TRUE(inside.endsWith(QLatin1Char('0')));
    // Monday needs no turn; a blister number longer than ten is used whole.
    EXPECT_EQ(RotarPatronSemana(mapa, QDate(2025, 6, 30)), mapa);
    EXPECT_EQ(ConstruirCodigoEtiqueta(1, QStringLiteral("123456789012"), lines, {}, wednesday).size(), 48);
    EXPECT_TRUE(ConstruirCodigoEtiqueta(1, QStringLiteral("1"), lines, {}, QDate()).isEmpty());
}

TEST(ConsoleDates, LoadFileDatesReadAsDayMonthYear)
{
    EXPECT_EQ(FechaDeFichero(QStringLiteral("02/07/2025")), QDate(2025, 7, 2));
    EXPECT_EQ(FechaDeFichero(QStringLiteral("2/7/2025")), QDate(2025, 7, 2));
    EXPECT_EQ(FechaDeFichero(QStringLiteral("02/07/25")), QDate(2025, 7, 2));
    EXPECT_FALSE(FechaDeFichero(QStringLiteral("07/32/2025")).isValid());
    EXPECT_FALSE(FechaDeFichero(QStringLiteral("mañana")).isValid());
}

} // namespace
} // namespace qorv
