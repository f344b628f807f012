// The filling guides' texts and choices: what each cell says for a count
// and a portion, the warning of a dose, which guide a blister type shows
// and which blister picture the round guide takes.
#include "loading/screens/FillingGuides.h"

#include "machine/Dosis.h"

#include <gtest/gtest.h>

using namespace qorv;

namespace {

// The name only labels failure messages. An empty text marks the whole portion, so a new fraction
// added without its text would be tested as if it were whole.
struct Portion {
    const char* name;
    Fraction value;
    const char* text; // the fraction every guide shows
};

const Portion kPortions[] = {
    {"whole", Fraction::whole(), ""},   {"1/2", Fraction::half(), "1/2"},  {"1/4", Fraction::quarter(), "1/4"},
    {"1/8", Fraction::eighth(), "1/8"}, {"1/3", Fraction::third(), "1/3"}, {"2/3", Fraction::twoThirds(), "2/3"},
};

} // namespace

// Crosses the six portions with the counts 0, 1 and 2 and puts each pair through the three cell
// functions, so a change in one guide's wording fails with the portion and count that broke.
TEST(FillingGuideCells, CountsTimesPortionsTimesGuides)
{
    for (const Portion& p : kPortions) {
        const QString f = QString::fromLatin1(p.text);
        const bool whole = f.isEmpty();
        struct Case {
            const char* count;
            // Two halves read "2 ( 1/2 )" here but "2(1/2)" in the round guide, so the spaces are
            // part of what is tested. A count of 1 shows the fraction alone, and a whole portion
            // shows the bare count.
            QString square; // square and front guides
            QString round;
        };
        // A count of 0 expects an empty cell whatever the portion; a null QString compares equal
        // to an empty one, so either result passes.
        const Case cases[] = {
            {"0", QString(), QString()},
            {"1", whole ? QStringLiteral("1") : f, whole ? QStringLiteral("1") : f},
            {"2", whole ? QStringLiteral("2") : QStringLiteral("2 ( ") + f + QStringLiteral(" )"),
             whole ? QStringLiteral("2") : QStringLiteral("2(") + f + u')'},
        };
        for (const Case& c : cases) {
            const QString count = QString::fromLatin1(c.count);
            EXPECT_EQ(TextoCeldaCuadrado(count, p.value), c.square) << p.name << " x " << c.count;
            EXPECT_EQ(TextoCeldaCuadradoDelante(count, p.value), c.square) << p.name << " x " << c.count;
            EXPECT_EQ(TextoCeldaRedondo(count, p.value), c.round) << p.name << " x " << c.count;
        }
    }
}

TEST(FillingGuideCells, DoseTextFillsTheCellsDayByDayTakeByTake)
{
    // Monday breakfast 1, Monday night 2, Sunday night 1, the rest empty.
    QStringList counts(28, QStringLiteral("0"));
    // The 28 counts run day by day with four takes a day, so an index is day * 4 + take, both from
    // zero: 3 is the last take of the first day and 27 = 6 * 4 + 3 the last take of the seventh.
    counts[0] = QStringLiteral("1");
    counts[3] = QStringLiteral("2");
    counts[27] = QStringLiteral("1");
    const QStringList cells = cellTexts(GuideKind::Square, counts.join(u';'), Fraction::half());
    // Stops the test here if the list is short, because the indexing below would run past its end.
    ASSERT_EQ(cells.size(), 28);
    EXPECT_EQ(cells[0], QStringLiteral("1/2"));
    EXPECT_EQ(cells[3], QStringLiteral("2 ( 1/2 )"));
    EXPECT_EQ(cells[27], QStringLiteral("1/2"));
    // The 28 cells less the three filled above.
    EXPECT_EQ(cells.count(QString()), 25);
    // The letter gives the take (D, C, T, N in order) and the digit the day counted from 1: 5 = 1
    // * 4 + 1 is C2, and 26 = 6 * 4 + 2 is T7.
    EXPECT_EQ(guideCellName(0), QStringLiteral("D1"));
    EXPECT_EQ(guideCellName(3), QStringLiteral("N1"));
    EXPECT_EQ(guideCellName(5), QStringLiteral("C2"));
    EXPECT_EQ(guideCellName(26), QStringLiteral("T7"));
    // A short text leaves the missing cells empty instead of failing.
    EXPECT_EQ(cellTexts(GuideKind::Round, QStringLiteral("1;1"), Fraction::whole()).value(27), QString());
}

TEST(FillingGuideWarnings, KindsAndLines)
{
    const QString mp = QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!");
    const QString bli = QStringLiteral("¡¡¡ MEDICACION EMBLISTADA!!!");
    const QString at = QStringLiteral("ATENCION !!!!!!!!!");
    struct Case {
        const char* why;
        // Filled by position: careful handling, blistered, the notice's switch, its text, the
        // portion. Swapping the two leading flags in the struct would still compile and change
        // what the rows mean.
        DoseWarningFacts facts;
        // The part that comes first in the text decides the kind: 1 for careful handling or
        // blistered, 3 for a notice, 2 for a fraction standing alone, 0 for no warning. A half
        // after a notice therefore stays 3.
        int kind;
        QString text;
    };
    // The expected line breaks are exact: a fraction alone goes on the line below the attention
    // heading, while after another warning it follows the heading on the same line.
    const Case cases[] = {
        {"nothing", {}, 0, QString()},
        {"careful handling", {true, false, 0, {}, Fraction::whole()}, 1, mp},
        {"careful handling and a notice",
         {true, false, 1, QStringLiteral("CON COMIDA"), Fraction::whole()},
         1,
         mp + QStringLiteral("\nCON COMIDA")},
        {"blistered replaces careful handling", {true, true, 0, {}, Fraction::whole()}, 1, bli},
        {"a notice alone",
         {false, false, 1, QStringLiteral("CON COMIDA"), Fraction::whole()},
         3,
         QStringLiteral("CON COMIDA")},
        {"a notice switched off", {false, false, 0, QStringLiteral("CON COMIDA"), Fraction::whole()}, 0, QString()},
        {"a quarter alone", {false, false, 0, {}, Fraction::quarter()}, 2, at + QStringLiteral("\n1/4   COMPRIMIDO")},
        {"two thirds alone",
         {false, false, 0, {}, Fraction::twoThirds()},
         2,
         at + QStringLiteral("\n2/3   COMPRIMIDO")},
        {"a half after a notice",
         {false, false, 1, QStringLiteral("AYUNAS"), Fraction::half()},
         3,
         QStringLiteral("AYUNAS\n") + at + QStringLiteral("1/2   COMPRIMIDO")},
        {"an eighth after careful handling",
         {true, false, 0, {}, Fraction::eighth()},
         1,
         mp + u'\n' + at + QStringLiteral("1/8   COMPRIMIDO")},
    };
    for (const Case& c : cases) {
        const DoseWarning w = TextoAvisoDosis(c.facts);
        EXPECT_EQ(w.kind, c.kind) << c.why;
        EXPECT_EQ(w.text, c.text) << c.why;
    }
    // The dose's own fields give the same.
    TDosis d;
    // Repeats the row with careful handling and a notice through the overload taking a dose; the
    // fields left at their defaults must add no further line.
    d.iavisoMP = true;
    d.iaviso = 1;
    d.laviso = QStringLiteral("CON COMIDA");
    EXPECT_EQ(TextoAvisoDosis(d).text, mp + QStringLiteral("\nCON COMIDA"));
    EXPECT_EQ(TextoAvisoDosis(d).kind, 1);
}

TEST(FillingGuideChoice, GuideByBlisterType)
{
    struct Case {
        int tipo;
        GuideChoice choice;
        GuideKind kind;
    };
    const Case cases[] = {
        {0, GuideChoice::Show, GuideKind::Round},    {1, GuideChoice::Show, GuideKind::Square},
        {2, GuideChoice::Show, GuideKind::Front},    {3, GuideChoice::Confirm, GuideKind::Square},
        {4, GuideChoice::Cancel, GuideKind::Square}, {-1, GuideChoice::Cancel, GuideKind::Square},
    };
    for (const Case& c : cases) {
        const GuideForType g = guideForBlisterType(c.tipo);
        EXPECT_EQ(g.choice, c.choice) << c.tipo;
        // The kind matters only when a guide is shown; Square in the confirm and cancel rows is a
        // filler that is not compared.
        if (c.choice == GuideChoice::Show)
            EXPECT_EQ(g.kind, c.kind) << c.tipo;
    }
}

TEST(FillingGuideChoice, PictureByLanguageAndDevice)
{
    struct Case {
        int idioma;
        bool device;
        GuidePicture picture;
    };
    // English is also the fallback, as 7 and -1 show. With the device set, its picture wins over
    // the language, even for 0 and 4, which have pictures of their own.
    const Case cases[] = {
        {0, false, GuidePicture::Spanish},  {1, false, GuidePicture::Portuguese}, {2, false, GuidePicture::French},
        {3, false, GuidePicture::English},  {4, false, GuidePicture::Italian},    {7, false, GuidePicture::English},
        {-1, false, GuidePicture::English}, {0, true, GuidePicture::Device},      {4, true, GuidePicture::Device},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guidePicture(c.idioma, c.device), c.picture) << c.idioma << ' ' << c.device;

    struct Device {
        QVariant deviceToma, icarporToma;
        bool device;
    };
    // Either value equal to 1 is enough, and the text "1" counts too. The row with 2 shows that
    // being nonzero does not suffice, and two null values mean no device.
    const Device devices[] = {
        {1, QVariant(), true}, {0, 1, true},  {QVariant(), QVariant(), false},
        {0, 0, false},         {2, 0, false}, {QStringLiteral("1"), QVariant(), true},
    };
    for (const Device& d : devices)
        EXPECT_EQ(usesReminderDevice(d.deviceToma, d.icarporToma), d.device)
            << d.deviceToma.toString().toStdString() << ' ' << d.icarporToma.toString().toStdString();
}

TEST(FillingGuideChoice, ARequestCrossesTheTableOfScreenOpenersWhole)
{
    FillingGuideRequest r;
    r.kind = GuideKind::Front;
    r.paciente = QStringLiteral("ANA");
    r.producto = QStringLiteral("ENALAPRIL");
    // The line break here and the semicolons in the dose text would come back damaged if the
    // arguments were joined and split on either character.
    r.aviso = QStringLiteral("x\ny");
    r.tipoAviso = 1;
    r.lote = QStringLiteral("L1");
    r.porcion = Fraction::twoThirds();
    r.dosis = QStringLiteral("1;0;2");
    r.idMedicamento = QStringLiteral("6543210");
    r.idioma = 2;
    r.device = true;
    const FillingGuideRequest back = guideFromArguments(guideArguments(r));
    EXPECT_EQ(back.kind, r.kind);
    EXPECT_EQ(back.paciente, r.paciente);
    EXPECT_EQ(back.aviso, r.aviso);
    EXPECT_EQ(back.tipoAviso, 1);
    EXPECT_EQ(back.porcion, Fraction::twoThirds());
    EXPECT_EQ(back.dosis, r.dosis);
    EXPECT_EQ(back.idMedicamento, r.idMedicamento);
    EXPECT_EQ(back.idioma, 2);
    EXPECT_TRUE(back.device);
    // The caption keeps two spaces between the label and the name.
    EXPECT_EQ(guideCaption(QStringLiteral("ANA")), QStringLiteral("PACIENTE  ANA"));
}
