// The patient identification card sheet on its display list and its PDF:
// blank used positions, column order, the two widths, the reference padding,
// the EAN-8 of the patient number, and the sheet without names of country 2.
#include "PdfTools.h"
#include "labels/PatientCards.h"
#include "labels/Render.h"
#include "rules/Ean.h"

#include <QTemporaryDir>

namespace qorv::labels::test {
namespace {

// A default PatientCard stands for a position already used on the sheet. Putting blanks in front
// moves the real cards along: with five of them the first card lands in position 6.
QList<PatientCard> sheet(int blanks, QList<PatientCard> cards)
{
    QList<PatientCard> out;
    for (int i = 0; i < blanks; ++i)
        out.append(PatientCard{});
    out.append(cards);
    return out;
}

TEST(PatientCards, UsedPositionsStayBlankAndCardsGoDownTheFirstColumn)
{
    // The cards land in positions 6, 7 and 8: the foot of the first column and the first two
    // places of the second. Their numbers and references also cover padding, a long reference and
    // a number too large for the code.
    const Document doc = ImprimirEtiquetasPaciente(QStringLiteral("LISTADO DE PACIENTES"),
                                                   sheet(5,
                                                         {{12, QStringLiteral("7"), QStringLiteral("ANA LOPEZ RUIZ")},
                                                          {3, QStringLiteral("R12345"), QStringLiteral("LUIS")},
                                                          {12345, QStringLiteral("X"), QStringLiteral("SIN CODIGO")}}),
                                                   0, QStringLiteral("0"));
    ASSERT_EQ(doc.pages.size(), 1u);
    const Page& p = doc.pages.front();
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(p.find(QStringLiteral("QBEti%1").arg(n)), nullptr) << "position " << n << " is blank and unframed";
    const Item* sixth = p.find(QStringLiteral("QBEti6"));
    ASSERT_NE(sixth, nullptr);
    EXPECT_DOUBLE_EQ(sixth->box.left(), 5.0);
    // Five rows of 45.2 mm below a top margin of 10 mm give 236 mm. The sum is not exact in
    // binary, hence the tolerance; the other positions are whole numbers and are compared
    // directly.
    EXPECT_NEAR(sixth->box.top(), 10 + 5 * 45.2, 1e-9);
    const Item* seventh = p.find(QStringLiteral("QBEti7"));
    ASSERT_NE(seventh, nullptr);
    EXPECT_DOUBLE_EQ(seventh->box.left(), 105.0) << "the seventh card starts the second column";
    EXPECT_DOUBLE_EQ(seventh->box.top(), 10.0);
    // A reference of fewer than four characters is filled with zeros on the left, so "7" prints as
    // "0007". "R12345" is already longer and stays as it is.
    EXPECT_EQ(p.find(QStringLiteral("QRLabelRefPaciente6"))->text, QStringLiteral("0007"));
    EXPECT_EQ(p.find(QStringLiteral("QRLabelRefPaciente7"))->text, QStringLiteral("R12345"));
    EXPECT_EQ(p.find(QStringLiteral("QRLabelNombre6"))->lines.join(u' '), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_NE(p.find(QStringLiteral("QRDentroCodigoBarras6")), nullptr);
    // The code has four digits for the patient number, so 12345 does not fit. Only the code is
    // left out, and the rest of the card still prints.
    EXPECT_EQ(p.find(QStringLiteral("QRDentroCodigoBarras8")), nullptr) << "a number above 9999 has no EAN-8";
    EXPECT_NE(p.find(QStringLiteral("QRLabelNombre8")), nullptr) << "the card prints without its code";

    // Thirteen cards take a second page.
    QList<PatientCard> many;
    // A page has two columns of six, so twelve cards fill it and the thirteenth goes to a new one.
    for (int i = 1; i <= 13; ++i)
        many.append({i, QString::number(i), QStringLiteral("P")});
    EXPECT_EQ(ImprimirEtiquetasPaciente(QString(), many, 0, QStringLiteral("0")).pages.size(), 2u);
}

TEST(PatientCards, NarrowCardsAndCountryTwoMoveTheirFields)
{
    // Seven cards are needed for a card at the head of the second column, where the narrow
    // format's gap shows.
    const QList<PatientCard> one{
        {42, QStringLiteral("42"), QStringLiteral("EVA")}, {43, QStringLiteral("43"), QStringLiteral("LUZ")},
        {44, QStringLiteral("44"), QStringLiteral("SOL")}, {45, QStringLiteral("45"), QStringLiteral("MAR")},
        {46, QStringLiteral("46"), QStringLiteral("PAZ")}, {47, QStringLiteral("47"), QStringLiteral("FE")},
        {48, QStringLiteral("48"), QStringLiteral("ROSA")}};
    // The page is copied because the document is a temporary that ends with this statement. The
    // item pointers taken below point into this copy and would dangle if it were a reference.
    const Page narrow = ImprimirEtiquetasPaciente(QString(), one, 1, QStringLiteral("0")).pages.front();
    // The second column starts at 5 + 86.5 + 27 = 118.5 mm. With the card width of 85.5 mm its
    // right edge is at 204 mm.
    EXPECT_DOUBLE_EQ(narrow.find(QStringLiteral("QBEti7"))->box.left(), 5 + 86.5 + 27);
    const Item* ref = narrow.find(QStringLiteral("QRLabelRefPaciente1"));
    EXPECT_DOUBLE_EQ(ref->box.left(), 5 + 4.5);
    EXPECT_DOUBLE_EQ(narrow.find(QStringLiteral("QBEti7"))->box.width(), 85.5);
    EXPECT_EQ(ref->align, Qt::AlignLeft);
    // The code sits at the foot's right, inside the card, clear of the name
    // and of the reference before it.
    const QRectF code = narrow.find(QStringLiteral("QRDentroCodigoBarras1"))->box;
    EXPECT_LE(code.right(), 5 + 85.5);
    EXPECT_FALSE(code.intersects(narrow.find(QStringLiteral("QRLabelNombre1"))->box));
    EXPECT_LE(ref->box.right(), code.left());

    const Page france = ImprimirEtiquetasPaciente(QString(), one, 0, QStringLiteral("2")).pages.front();
    // For country 2 the name item stays on the page but has no lines, so finding the item does not
    // mean that a name prints. The reference is then centred and starts 0.3 mm inside the card.
    EXPECT_TRUE(france.find(QStringLiteral("QRLabelNombre1"))->lines.isEmpty());
    EXPECT_DOUBLE_EQ(france.find(QStringLiteral("QRLabelRefPaciente1"))->box.left(), 5 + 0.3);
    EXPECT_EQ(france.find(QStringLiteral("QRLabelRefPaciente1"))->align, Qt::AlignHCenter);
}

TEST(PatientCards, ThePdfShowsTheNameClearOfAReadableCode)
{
    const struct {
        int format;
        double width;
    } cases[] = {{0, 100.0}, {1, 85.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The one blank puts the card in position 2, so its top lies at 10 + 45.2 = 55.2 mm, the
        // same origin as the card rectangle below.
        const Document doc = ImprimirEtiquetasPaciente(
            QStringLiteral("TARJETAS"), sheet(1, {{12, QStringLiteral("7"), QStringLiteral("ANA MARIA LOPEZ GARCIA")}}),
            c.format, QStringLiteral("0"));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("cards.pdf"));
        QString error;
        ASSERT_TRUE(writePdf(doc, pdf, &error)) << error.toStdString();
        const auto words = pdfWords(pdf);
        const QRectF card(5, 10 + 45.2, c.width, 45.2);
        // The reference must lie in a band that starts 27 mm below the card's top, below the 24 mm
        // kept for the name. On this card the band runs from 82.2 to 94.9 mm.
        EXPECT_TRUE(textInBox(words, QStringLiteral("0007"), QRectF(card.left(), card.top() + 27, c.width, 12.7)));
        EXPECT_TRUE(
            textInBox(words, QStringLiteral("ANA MARIA LOPEZ GARCIA"), QRectF(card.left(), card.top(), c.width, 24)));
        // No word of the name or the reference lies under the code (its
        // own digits aside).
        const QRectF code = doc.pages.front().find(QStringLiteral("QRDentroCodigoBarras2"))->box;
        for (const PdfWord& w : words)
            if (w.text.startsWith(QStringLiteral("0012000")) == false)
                EXPECT_FALSE(code.intersects(w.mm)) << w.text.toStdString();
        const QStringList codes = zbarCodes(pdfPagePng(pdf, dir));
        ASSERT_EQ(codes.size(), 1);
        // Patient 12 gives 0012 followed by 000. Weights 3 and 1 alternate over the seven digits:
        // 1 x 3 + 2 x 1 = 5, so the check digit is 5 and the code reads 00120005.
        const QString want = QStringLiteral("0012000") + QString::number(*EanCheckDigit(QStringLiteral("0012000")));
        EXPECT_EQ(codes.front(), QStringLiteral("EAN-8:") + want);
    }
}

// A card that reads "0001" where the patient is "P-0001" can be taken for
// another patient's: the reference prints whole, and a name of three lines
// keeps its third, on the PDF's ink as on the display list.
TEST(PatientCards, LongReferencesAndThreeLineNamesPrintWhole)
{
    // Long enough to need three lines in either card width, so a memo with room for two would lose
    // the end of the name.
    const QString longName = QStringLiteral("MARIA DEL CARMEN FERNANDEZ DE LA CONCEPCION GUTIERREZ");
    const struct {
        int format;
        double width;
        QString ref, name;
    } cases[] = {
        {0, 100.0, QStringLiteral("P-0001"), QStringLiteral("ANA")},
        {0, 100.0, QStringLiteral("123456"), longName},
        {1, 85.5, QStringLiteral("P-0001"), longName},
        {0, 100.0, QStringLiteral("REF-PACIENTE-00001234567890"), QStringLiteral("LUIS")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.ref + u' ' + c.name).toStdString());
        const Document doc = ImprimirEtiquetasPaciente(QStringLiteral("TARJETAS"), sheet(0, {{1, c.ref, c.name}}),
                                                       c.format, QStringLiteral("0"));
        const Page& page = doc.pages.front();
        const Item* ref = page.find(QStringLiteral("QRLabelRefPaciente1"));
        const Item* name = page.find(QStringLiteral("QRLabelNombre1"));
        ASSERT_NE(ref, nullptr);
        ASSERT_NE(name, nullptr);
        // A reference may be set as one text or, when it is long, as a memo of several lines.
        // Taking both forms as a list of lines lets the checks below treat them alike.
        const QStringList refLines = ref->kind == ItemKind::Memo ? ref->lines : QStringList{ref->text};
        // The references contain no spaces, so the lines are joined without one and any space that
        // wrapping brought in is removed. What remains must equal the whole reference.
        EXPECT_EQ(refLines.join(QString()).remove(u' '), c.ref);
        for (const QString& l : refLines)
            EXPECT_LE(textWidthMm(l, ref->font), ref->box.width() + 1e-6) << l.toStdString();
        EXPECT_TRUE(memoFits(*name)) << name->lines.join(u'|').toStdString();
        // A name breaks only between words, so joining its lines with spaces gives it back. A
        // dropped third line would show as a shorter name.
        EXPECT_EQ(name->lines.join(u' '), c.name);
        for (const QString& l : name->lines)
            EXPECT_LE(textWidthMm(l, name->font), name->box.width() + 1e-6) << l.toStdString();
        // Clear of the code and inside the card.
        const QRectF code = page.find(QStringLiteral("QRDentroCodigoBarras1"))->box;
        EXPECT_FALSE(ref->box.intersects(code));
        EXPECT_LE(ref->box.right(), 5 + c.width);

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("cards.pdf"));
        QString error;
        ASSERT_TRUE(writePdf(doc, pdf, &error)) << error.toStdString();
        const auto words = pdfWords(pdf);
        const QRectF card(5, 10, c.width, 45.2);
        // The display list checks above cover the plan; these repeat them on the words read from
        // the PDF. Here the reference's lines are joined with a space, as they are separate words
        // on paper.
        EXPECT_TRUE(textInBox(words, refLines.join(u' '), ref->box));
        EXPECT_TRUE(textInBox(words, c.name, name->box));
        EXPECT_TRUE(card.contains(name->box));
    }
}

TEST(LabelPositions, PressingAPositionMarksTheOnesBefore)
{
    LabelPositions p;
    // Pressing position n means that printing starts there: vneti becomes n - 1 and as many
    // positions are marked as used. For the first position nothing is marked.
    p.press(1, 12);
    EXPECT_EQ(p.vneti, 0);
    EXPECT_EQ(p.marked.count(true), 0);
    p.press(5, 12);
    EXPECT_EQ(p.vneti, 4);
    EXPECT_EQ(p.marked.mid(0, 5), (QList<bool>{true, true, true, true, false}));
    // Pressing an earlier position has to clear marks as well as set them. After 5, pressing 2
    // leaves only the first marked and removes those on 2, 3 and 4.
    p.press(2, 12);
    EXPECT_EQ(p.vneti, 1);
    EXPECT_EQ(p.marked.count(true), 1);
    p.press(12, 12);
    EXPECT_EQ(p.vneti, 11);
}

} // namespace
} // namespace qorv::labels::test
