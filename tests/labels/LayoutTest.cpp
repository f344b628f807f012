// The fixed layouts checked on their display lists (no drawing).
#include "LabelFixture.h"
#include "PdfTools.h"

#include "base/Language.h"
#include "labels/LabelLayouts.h"
#include "labels/LabelText.h"
#include "labels/LayoutConsole.h"
#include "labels/PatientCards.h"
#include "labels/Render.h"
#include "labels/ReportForm.h"

#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace qorv::labels::test {
namespace {

// Looks on the first page and gives a blank Item when there is no page or no such name. An empty
// text or a missing code therefore does not tell a blank item from an absent one; a test that
// needs the difference calls find() and compares with nullptr. The reference points into the
// outcome, which must stay alive while it is used.
const Item& item(const LayoutOutcome& o, const char* name)
{
    // Static, because a reference to it is returned and a plain local would be gone by then.
    static const Item none;
    if (o.document.pages.empty())
        return none;
    const Item* i = o.document.pages.front().find(QLatin1String(name));
    return i ? *i : none;
}

QString text(const LayoutOutcome& o, const char* name)
{
    return item(o, name).text;
}

// Lists are memo items, which keep their content in lines, while one-line fields keep it in text.
// The names differ by form: the reference label has "Lmedicamentos" and "Lotros", the cards have
// "LMedicamentos" and "LOtros".
QStringList lines(const LayoutOutcome& o, const char* name)
{
    return item(o, name).lines;
}

// GoogleTest builds a new fixture object for each test, so changes to h do not leak into the next
// one. Within a test, print() makes a new context on each call, so a second print follows what was
// changed in h since the first.
class ReferenceLabel : public ::testing::Test {
protected:
    HandLoad h;
    LayoutOutcome print()
    {
        LabelContext c = h.context();
        return ImprimirEtiquetas(c);
    }
};

TEST_F(ReferenceLabel, IdentificationFieldsAtTheirPlacesWithPageOffsets)
{
    // Different values for the two directions, so that swapped offsets would show. The name's box
    // designed at (35.5, 45.2) is expected at (37.5, 48.2), with its size unchanged.
    h.settings.etiquetas_dx = 2;
    h.settings.etiquetas_dy = 3;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
    const LayoutOutcome o = print();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    ASSERT_EQ(o.document.pages.size(), 1u);
    // The offsets move the items and not the sheet, which keeps its size.
    EXPECT_EQ(o.document.pages[0].sizeMm, QSizeF(210, 148));
    EXPECT_EQ(o.document.title, QStringLiteral("Etiquetas Lucia Martin Vega"));
    // The boxes stand here without the offsets, which the loop adds. The dates are stored as
    // 2024-03-01 and printed as 01/03/2024. QRDentroFarmacia shows the doctor here, because the
    // patient has one.
    const struct {
        const char* name;
        QRectF box;
        const char* text;
    } fields[] = {
        {"QRFueraPaciente", {35.5, 45.2, 36.2, 4.5}, "Lucia Martin Vega"},
        {"QRFueraCodigo", {75.7, 45.2, 21.4, 4.5}, "P-17"},
        {"QRFueraBlister", {33.3, 51.6, 20.6, 4.5}, "B-2024-0003"},
        {"QRFueraPreparado", {75.7, 51.6, 20.9, 4.5}, "01/03/2024"},
        {"QRFueraInicio", {33.3, 57.4, 20.9, 4.5}, "04/03/2024"},
        {"QRFueraFin", {75.7, 57.4, 20.9, 4.5}, "10/03/2024"},
        {"QRFueraFarmacia", {29.1, 63.0, 40.2, 4.5}, "FARMACIA CENTRAL"},
        {"QRDentroFarmacia", {142.3, 100.5, 40.2, 4.5}, "Dr. Gil"},
        {"QRDentroTelefono", {142.3, 105.3, 15.6, 4.5}, "912345678"},
        {"QRFueraPaciente2", {82.0, 115.6, 49.5, 4.2}, "Lucia Martin Vega"},
        {"QRFueraBlister2", {133.1, 115.9, 28.0, 4.0}, "B-2024-0003"},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(text(o, f.name), QString::fromUtf8(f.text)) << f.name;
        EXPECT_EQ(item(o, f.name).box, f.box.translated(2, 3)) << f.name;
    }
    // Unlike the boxes in the table, this one is written at its final place, offsets included.
    EXPECT_EQ(item(o, "QR_QR").box, QRectF(48.8, 103.5, 21.7, 23.8));
    ASSERT_TRUE(item(o, "QR_QR").code);
    EXPECT_EQ(item(o, "QR_QR").code->data, QStringLiteral("000012000032403040"));
    ASSERT_TRUE(item(o, "QRDentroCodigoBarras").code);
    // Patient 12 gives 0012 and load reference 3 gives 003. With the EAN weights 3 and 1 the
    // digits 0012003 add up to 3 + 2 + 9 = 14, so the check digit is 6.
    EXPECT_EQ(item(o, "QRDentroCodigoBarras").code->humanReadable, QStringLiteral("00120036"));
    // The inside name is white and empty unless IPrintNetra asks for it.
    EXPECT_EQ(item(o, "QRPacienteAtras").color, QColor(Qt::white));
    EXPECT_TRUE(text(o, "QRPacienteAtras").isEmpty());
}

TEST_F(ReferenceLabel, MedicationListsFollowTheColumnRules)
{
    h.settings.iPrintTtrata_fin = 1;
    // With codes off the "100" goes but the blank after it stays, so the names expected below
    // start with a blank.
    h.settings.iprintCNlabel = 0;
    // The same medication twice (a whole and a half tablet): listed once.
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL 20MG"), 7, QStringLiteral("1-0-0,5"));
    // The two rows agree in code, description and posology. They differ in the "(1/2)" prefix and
    // the amount, and neither of these may make a second line.
    h.blister(QStringLiteral("100"), QStringLiteral("(1/2) 100 ENALAPRIL 20MG"), 3.5, QStringLiteral("1-0-0,5"));
    h.blister(QStringLiteral("200"), QStringLiteral("200 SINTROM"), 7, QStringLiteral("1 COMP DESAYUNO Y MEDIA CENA"));
    // The load ends on 2024-03-10, so the two end dates lie on either side of the limit: the last
    // day still counts as ending within the load.
    h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"),
              QStringLiteral("10/03/2024"));
    h.outside(QStringLiteral("301"), QStringLiteral("301 ATROVENT"), QStringLiteral("1-1-1"),
              QStringLiteral("11/03/2024"));
    h.lot(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL 20MG"), QStringLiteral("L1@L2"),
          QStringLiteral("01/2026"), QStringLiteral("SN9"));
    const LayoutOutcome o = print();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    // The columns are 28 characters for the name, 3 blanks, 19 for the description, 2 blanks and
    // 19 for the posology. The posology so starts at 28 + 3 + 19 + 2 = 52, the indent of the
    // continued line. "1 COMP DESAYUNO Y" has 17 characters, and " MEDIA" would make 23, so the
    // break falls before that word.
    EXPECT_EQ(lines(o, "Lmedicamentos"),
              (QStringList{cutPad(QStringLiteral(" ENALAPRIL 20MG"), 28) + QStringLiteral("   ")
                               + cutPad(QStringLiteral("COM BLANCA"), 19) + QStringLiteral("  ")
                               + QStringLiteral("1-0-½").leftJustified(19),
                           // A posology longer than its column goes on under it, whole.
                           cutPad(QStringLiteral(" SINTROM"), 28) + QStringLiteral("   ")
                               + cutPad(QStringLiteral("COM BLANCA"), 19) + QStringLiteral("  ")
                               + QStringLiteral("1 COMP DESAYUNO Y"),
                           QString(52, u' ') + QStringLiteral("MEDIA CENA")}));
    const QStringList otros = lines(o, "Lotros");
    ASSERT_EQ(otros.size(), 2);
    // Ends on the load's last day: marked; the day after: not.
    EXPECT_TRUE(otros[0].startsWith(QStringLiteral("FIN 10/03/2024  VENTOLIN"))) << otros[0].toStdString();
    EXPECT_TRUE(otros[1].startsWith(QStringLiteral(" ATROVENT"))) << otros[1].toStdString();
    // The strip has 50 characters for the name, 10 blanks, 35 for lot and serial number, then a
    // blank and the expiry date. The "@" in the lot is printed as "-", and the serial number
    // follows in brackets.
    EXPECT_EQ(lines(o, "LCaducidad"),
              QStringList{cutPad(QStringLiteral(" ENALAPRIL 20MG"), 50) + QString(10, u' ')
                          + cutPad(QStringLiteral("L1-L2 (SN9)"), 35) + QStringLiteral(" 01/2026")});
}

TEST_F(ReferenceLabel, DoctorPreparerPictureAndWarnings)
{
    // The load's own doctor columns are null in HandLoad, so emptying the patient's leaves no
    // doctor in either place.
    h.patient[QStringLiteral("MedicoNombre")] = QString();
    h.patient[QStringLiteral("MedicoTelefono")] = QString();
    h.settings.iPrintPreparado = 1;
    h.settings.IPosLogoEti = 1;
    // Both warnings are asked for at once, to see which of the two texts is printed.
    // DefaultCardFields sets IAvisoMP alone and gets the other text.
    h.load[QStringLiteral("IAvisoMP")] = 1;
    h.load[QStringLiteral("IAvisoBli")] = 1;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
    const LayoutOutcome o = print();
    ASSERT_TRUE(o.ok);
    // No doctor: the inside shows the pharmacy, without caption and hyphens.
    EXPECT_EQ(text(o, "QRDentroFarmacia"), QStringLiteral("FARMACIA CENTRAL"));
    EXPECT_EQ(text(o, "QRDentroTelefono"), QStringLiteral("910000000"));
    EXPECT_TRUE(text(o, "QRLMEDICO").isEmpty());
    EXPECT_TRUE(text(o, "QRTACHAR").isEmpty());
    // The preparer takes the address line; the preparation date stays.
    EXPECT_EQ(text(o, "QRDirFrama"), QStringLiteral("Ana Perez"));
    EXPECT_EQ(text(o, "QRFueraPreparado"), QStringLiteral("01/03/2024"));
    // No photo, no logo: the product logo, moved and resized.
    EXPECT_EQ(item(o, "QRFueraLogo").box, QRectF(44.4, 105.8, 23.8, 12.4));
    EXPECT_EQ(item(o, "QRFueraLogo").role, PictureRole::ProductLogo);
    // The blistered-medication warning wins, laid over both lists.
    EXPECT_EQ(text(o, "LAviso"), QStringLiteral("¡¡¡ MEDICACION EMBLISTADA!!!"));
    // The warnings take the boxes of the two lists, so moving a list on the form must move its
    // warning too.
    EXPECT_EQ(item(o, "LAviso").box, item(o, "Lmedicamentos").box);
    EXPECT_EQ(item(o, "Laviso2").box, item(o, "Lotros").box);
    EXPECT_EQ(item(o, "LAviso").color, QColor(Qt::red));
}

// Every line of every visible, unrotated text of the document, with what
// sticks out of its box: nothing is cut silently on paper.
QStringList linesWiderThanTheirBoxes(const LayoutOutcome& o)
{
    QStringList wide;
    for (const Page& p : o.document.pages)
        for (const Item& it : p.items) {
            // An item turned by an angle is left out, because its lines do not run along the width
            // of its box. The slanted warnings of the cards are of this kind.
            if (!it.visible || it.angle != 0 || (it.kind != ItemKind::Text && it.kind != ItemKind::Memo))
                continue;
            const QStringList ls = it.kind == ItemKind::Text ? QStringList{it.text} : it.lines;
            // Lines are padded with blanks to their column widths, and blanks at the end leave no
            // ink, so the trimmed text is measured. The 0.05 mm allows for rounding.
            for (const QString& l : ls)
                if (textWidthMm(l.trimmed(), it.font) > it.box.width() + 0.05)
                    wide << it.name + QStringLiteral(": ") + l;
        }
    return wide;
}

// Takes one field through two stages: a name of 55 characters that still fits on two smaller
// lines, then three copies of it, 167 characters, for which the print is refused.
TEST_F(ReferenceLabel, ALongTextIsSetSmallerNotCut)
{
    const QString name = QStringLiteral("Maria de los Angeles Fernandez de la Fuente y Rodriguez");
    h.patient[QStringLiteral("NOMBRE")] = name;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
    const LayoutOutcome o = print();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    // Too long for one line even at the smallest size: on two lines.
    const Item& paciente = item(o, "QRFueraPaciente");
    // The field is a one-line text in the other tests; to hold two lines it has become a memo, so
    // its content is now in lines and no longer in text.
    EXPECT_EQ(paciente.kind, ItemKind::Memo);
    EXPECT_EQ(paciente.lines.size(), 2);
    // The break takes the place of a blank, so joining the lines with one must give the name back
    // word for word.
    EXPECT_EQ(paciente.lines.join(u' ').simplified(), name);
    EXPECT_LT(paciente.font.points, 9.0);
    EXPECT_GE(paciente.font.points, kFloorPoints);
    EXPECT_TRUE(linesWiderThanTheirBoxes(o).isEmpty()) << linesWiderThanTheirBoxes(o).join(u'\n').toStdString();
    // A note names the item that was changed and not its content. QRFueraCodigo fits as designed
    // and so leaves no note.
    const QString notes = o.notes.join(u'\n');
    EXPECT_TRUE(notes.contains(QStringLiteral("QRFueraPaciente set in"))) << notes.toStdString();
    EXPECT_FALSE(notes.contains(QStringLiteral("Fernandez"))); // no personal data in the log
    EXPECT_FALSE(notes.contains(QStringLiteral("QRFueraCodigo")));

    // Too long to be read even at the floor size: refused, named.
    h.patient[QStringLiteral("NOMBRE")] = name + u' ' + name + u' ' + name;
    // A refusal gives no pages at all, so a label with a name cut short cannot be printed by
    // mistake. The error names the layout and the load and, unlike the notes, quotes the text that
    // had no room.
    const LayoutOutcome refused = print();
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.document.pages.empty());
    EXPECT_TRUE(refused.error.contains(QStringLiteral("Dosarion-m.000"))) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(QStringLiteral("41")));
    EXPECT_TRUE(refused.error.contains(name + u' ' + name));
}

// Runs fitToBox on single items, without a layout around it. The order it must keep is smaller
// type first, then wrapping, and giving up last, with the item left as it was.
TEST(FitToBox, ShrinksThenWrapsThenGivesUp)
{
    // In Courier New a character is 0.6 of the type size wide, so at 6 points it takes about 1.27
    // mm. The long line below has 92 characters and needs about 117 mm. A box of 100 mm can take
    // it at a little over 5 points, while one of 50 mm would need less than 3, which is below the
    // floor.
    const FontSpec courier6{QStringLiteral("Courier New"), 6, false, false};
    const QString longLine = QStringLiteral("PARACETAMOL 1G COMPRIMIDOS") + QString(24, u' ')
        + QStringLiteral("LOTE 88A77 (SN0000012345)") + QString(10, u' ') + QStringLiteral("12/2027");
    const QString fitsAt6 = QStringLiteral("IBUPROFENO 600MG");
    const struct {
        const char* name;
        Item item;
        // At most one of the three is true in each case. A wrapped item does not count as shrunk
        // as well, and one with lost text counts as neither.
        bool shrunk, wrapped, lost;
    } cases[] = {
        {"fits: untouched", memoItem(QStringLiteral("m"), QRectF(0, 0, 60, 10), {fitsAt6}, courier6), false, false,
         false},
        {"too wide: smaller type", memoItem(QStringLiteral("m"), QRectF(0, 0, 100, 10), {fitsAt6, longLine}, courier6),
         true, false, false},
        {"too wide at the floor: wrapped", memoItem(QStringLiteral("m"), QRectF(0, 0, 50, 12), {longLine}, courier6),
         false, true, false},
        {"no room to wrap: lost", memoItem(QStringLiteral("m"), QRectF(0, 0, 50, 2.5), {fitsAt6, longLine}, courier6),
         false, false, true},
        {"a text too wide: smaller type",
         textItem(QStringLiteral("t"), QRectF(0, 0, 30, 4.5), longLine.left(40), courier6), true, false, false},
        {"a text too wide at the floor: lost", textItem(QStringLiteral("t"), QRectF(0, 0, 20, 4.5), longLine, courier6),
         false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fitToBox changes the item in place, so a copy is fitted and c.item keeps the state to
        // compare with.
        Item it = c.item;
        const BoxFit fit = fitToBox(it);
        EXPECT_EQ(fit.shrunk, c.shrunk);
        EXPECT_EQ(fit.wrapped, c.wrapped);
        EXPECT_EQ(!fit.lost.isEmpty(), c.lost);
        // When the text cannot be placed, the caller is told what was lost and the item keeps its
        // size and lines. The checks further down are for items that do fit, so they are skipped
        // here.
        if (c.lost) {
            EXPECT_TRUE(fit.lost.contains(longLine) || fit.lost.contains(c.item.text));
            EXPECT_EQ(it.font.points, c.item.font.points); // left as it was
            EXPECT_EQ(it.lines, c.item.lines);
            continue;
        }
        EXPECT_GE(it.font.points, kFloorPoints);
        const QStringList ls = it.kind == ItemKind::Text ? QStringList{it.text} : it.lines;
        for (const QString& l : ls)
            EXPECT_LE(textWidthMm(l.trimmed(), it.font), it.box.width() + 0.05) << l.toStdString();
        // A smaller width is not enough: the lines must also fit the height. A text item has room
        // for one line, a memo for as many as memoCapacity gives for the final type size.
        EXPECT_LE(ls.size(), it.kind == ItemKind::Text ? 1 : memoCapacity(it.font, it.box.height()));
        // Nothing of the text is lost on the way.
        QString all;
        for (const QString& l : ls)
            all += l.simplified() + u' ';
        const QStringList before = c.item.kind == ItemKind::Text ? QStringList{c.item.text} : c.item.lines;
        QString want;
        for (const QString& l : before)
            want += l.simplified() + u' ';
        // Wrapping may turn a run of blanks, such as the 24 in the long line, into a line break.
        // Both sides are therefore compared without blanks, so that a lost or doubled character
        // shows and a moved blank does not.
        EXPECT_EQ(all.simplified().remove(u' '), want.simplified().remove(u' '));
    }
}

// Thirty medications, 100 to 129, are more than the reference label's list can hold, and this
// label refuses where the cards below go on to another card. The error quotes the lines that had
// no room, so 129 is in it and 100, which had its place, is not.
TEST_F(ReferenceLabel, ALineThatDoesNotFitRefusesTheLabel)
{
    for (int i = 0; i < 30; ++i)
        h.blister(QString::number(100 + i), QStringLiteral("%1 MEDICAMENTO %1").arg(100 + i), 7,
                  QStringLiteral("1-0-0"));
    const LayoutOutcome o = print();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.document.pages.empty());
    EXPECT_TRUE(o.error.contains(QStringLiteral("41"))); // the load
    EXPECT_TRUE(o.error.contains(QStringLiteral("B-2024-0003"))); // its blister number
    EXPECT_TRUE(o.error.contains(QStringLiteral("MEDICAMENTO 129")));
    EXPECT_FALSE(o.error.contains(QStringLiteral("MEDICAMENTO 100 ")));
}

// Three ways for a label to go without a code: the test print, codes turned off in the settings,
// and a patient number too long for the EAN-8.
TEST_F(ReferenceLabel, SampleCodesOffAndUnencodableEan)
{
    LabelContext sample = h.context(true);
    const LayoutOutcome s = ImprimirEtiquetas(sample);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(text(s, "QRFueraPaciente"), QStringLiteral("NOMBREPACIENTE"));
    EXPECT_EQ(text(s, "QRFueraTelefono"), QStringLiteral("000000000"));
    EXPECT_FALSE(item(s, "QR_QR").code);

    // This one setting takes away both the QR code and the bar code.
    h.settings.iPrintQR = 0;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
    const LayoutOutcome off = print();
    ASSERT_TRUE(off.ok);
    // Asked with find() and not with item(), which would give a blank item for an absent name and
    // so hide whether the item is really gone.
    EXPECT_EQ(off.document.pages[0].find(QStringLiteral("QR_QR")), nullptr);
    EXPECT_EQ(off.document.pages[0].find(QStringLiteral("QRDentroCodigoBarras")), nullptr);

    // A patient above 9999: the label says it has no EAN-8.
    h.settings.iPrintQR = 1;
    // The patient number stands in both rows, and HandLoad reads it from this one for the input,
    // so the two are changed together.
    h.patient[QStringLiteral("idPaciente")] = 12345;
    h.load[QStringLiteral("IDPaciente")] = 12345;
    const LayoutOutcome wide = print();
    ASSERT_TRUE(wide.ok);
    // An EAN-8 has seven digits before its check digit, four for the patient and three for the
    // load reference, so 12345 has no room. The label is still printed, with two red lines in the
    // place of the code that give the reason and the number.
    const Item& ean = item(wide, "QRDentroCodigoBarras");
    EXPECT_FALSE(ean.code);
    ASSERT_EQ(ean.lines.size(), 2);
    EXPECT_EQ(ean.lines[0], QStringLiteral("SIN EAN-8:"));
    EXPECT_TRUE(ean.lines[1].contains(QStringLiteral("12345")));
    EXPECT_EQ(ean.color, QColor(Qt::red));
    EXPECT_TRUE(item(wide, "QR_QR").code); // the QR code carries five digits
}

// The numbers of the routines run one ahead of the card names: m001() calls ImprimirEtiquetas002,
// m002() calls 003 and m003() calls 004. Each call makes a new context, so settings changed in h
// between two prints take effect.
class Cards : public ::testing::Test {
protected:
    HandLoad h;
    LayoutOutcome m001()
    {
        LabelContext c = h.context();
        return ImprimirEtiquetas002(c);
    }
    LayoutOutcome m002()
    {
        LabelContext c = h.context();
        return ImprimirEtiquetas003(c);
    }
    LayoutOutcome m003()
    {
        LabelContext c = h.context();
        return ImprimirEtiquetas004(c);
    }
};

TEST_F(Cards, BlisterListPerLayoutParameters)
{
    // Two lots of one medication with one posology; a two-line posology.
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0,5"));
    // Same code, name and posology as the row before, so the two share one line with the total 7 +
    // 3.5 = 10.5, printed as "10,5".
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 3.5, QStringLiteral("1-0-0,5"));
    // The line break in the posology gives two printed lines, with name, description and total
    // repeated on both.
    h.blister(QStringLiteral("200"), QStringLiteral("200 SINTROM"), 4, QStringLiteral("LUNES 1\nJUEVES 1"),
              QStringLiteral("COMPRIMIDO RANURADO"));
    // The rows stay the same and the settings change. With v16 at 0, -m.003 puts the total in
    // front of the posology, at least two characters wide: " 4 LUNES 1", but "10,5 1-0-0,5". With
    // v16 at 1 the total goes. Country "3" puts it in front of the name instead, where the code
    // was. The -m.002 card prints ½ where -m.003 keeps 0,5.
    const struct {
        const char* name;
        QString pais;
        int v16;
        int cn;
        int card; // 1, 2, 3
        // The -m.003 lines have columns of 28, 19 and 19 characters with gaps of 3 and 2. The
        // -m.002 lines have 28, 11 and 19 with gaps of 1, and their description keeps three
        // letters of each word: "COMPRIMIDO RANURADO" becomes "COM-RAN-".
        QStringList expected;
    } cases[] = {
        {"m.003 totals",
         QStringLiteral("0"),
         0,
         1,
         3,
         {cutPad(QStringLiteral("100 ENALAPRIL"), 28) + QStringLiteral("   ") + cutPad(QStringLiteral("COM BLANCA"), 19)
              + QStringLiteral("  ") + QStringLiteral("10,5 1-0-0,5").leftJustified(19),
          cutPad(QStringLiteral("200 SINTROM"), 28) + QStringLiteral("   ")
              + cutPad(QStringLiteral("COMPRIMIDO RANURADO"), 19) + QStringLiteral("  ")
              + QStringLiteral(" 4 LUNES 1").leftJustified(19),
          cutPad(QStringLiteral("200 SINTROM"), 28) + QStringLiteral("   ")
              + cutPad(QStringLiteral("COMPRIMIDO RANURADO"), 19) + QStringLiteral("  ")
              + QStringLiteral(" 4 JUEVES 1").leftJustified(19)}},
        {"m.003 v16 no codes",
         QStringLiteral("0"),
         1,
         0,
         3,
         {cutPad(QStringLiteral(" ENALAPRIL"), 28) + QStringLiteral("   ") + cutPad(QStringLiteral("COM BLANCA"), 19)
              + QStringLiteral("  ") + QStringLiteral("1-0-0,5").leftJustified(19),
          cutPad(QStringLiteral(" SINTROM"), 28) + QStringLiteral("   ")
              + cutPad(QStringLiteral("COMPRIMIDO RANURADO"), 19) + QStringLiteral("  ")
              + QStringLiteral("LUNES 1").leftJustified(19),
          cutPad(QStringLiteral(" SINTROM"), 28) + QStringLiteral("   ")
              + cutPad(QStringLiteral("COMPRIMIDO RANURADO"), 19) + QStringLiteral("  ")
              + QStringLiteral("JUEVES 1").leftJustified(19)}},
        {"m.003 UK: total before the name, code gone",
         QStringLiteral("3"),
         1,
         1,
         3,
         {cutPad(QStringLiteral("10,5 ENALAPRIL"), 28) + QStringLiteral("   ")
              + cutPad(QStringLiteral("COM BLANCA"), 19) + QStringLiteral("  ")
              + QStringLiteral("1-0-0,5").leftJustified(19),
          cutPad(QStringLiteral("4 SINTROM"), 28) + QStringLiteral("   ")
              + cutPad(QStringLiteral("COMPRIMIDO RANURADO"), 19) + QStringLiteral("  ")
              + QStringLiteral("LUNES 1").leftJustified(19),
          cutPad(QStringLiteral("4 SINTROM"), 28) + QStringLiteral("   ")
              + cutPad(QStringLiteral("COMPRIMIDO RANURADO"), 19) + QStringLiteral("  ")
              + QStringLiteral("JUEVES 1").leftJustified(19)}},
        {"m.002 signs, abbreviation",
         QStringLiteral("0"),
         1,
         1,
         2,
         {cutPad(QStringLiteral("100 ENALAPRIL"), 28) + u' ' + cutPad(QStringLiteral("COM-BLA-"), 11) + u' '
              + QStringLiteral("1-0-½").leftJustified(19),
          cutPad(QStringLiteral("200 SINTROM"), 28) + u' ' + cutPad(QStringLiteral("COM-RAN-"), 11) + u' '
              + QStringLiteral("LUNES 1").leftJustified(19),
          cutPad(QStringLiteral("200 SINTROM"), 28) + u' ' + cutPad(QStringLiteral("COM-RAN-"), 11) + u' '
              + QStringLiteral("JUEVES 1").leftJustified(19)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // h is shared by the cases, so each one sets all three settings; one left out would carry
        // over from the case before.
        h.settings.Pais = c.pais;
        h.settings.iprintv16 = c.v16;
        h.settings.iprintCNlabel = c.cn;
        const LayoutOutcome o = c.card == 3 ? m003() : c.card == 2 ? m002() : m001();
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_EQ(lines(o, "LMedicamentos"), c.expected);
    }
}

TEST_F(Cards, EveryLineFitsItsBoxOnEveryCard)
{
    // The settings and texts are chosen to give long lines: an end mark in front of the name,
    // names longer than their column, a long lot and a long serial number.
    h.settings.iPrintTtrata_fin = 1;
    h.settings.iprintCNlabel = 0;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL CINFA 20MG COMPRIMIDOS EFG"), 7,
              QStringLiteral("1 COMPRIMIDO LUNES, MIERCOLES Y VIERNES"), QStringLiteral("COMPRIMIDO RANURADO BLANCO"));
    // Treatment ending within the load: its line is the longest of the list.
    h.outside(QStringLiteral("300"), QStringLiteral("300 SALBUTAMOL ALDO-UNION 100MCG/DOSIS INHALADOR"),
              QStringLiteral("2 INHALACIONES CADA 8 HORAS SI PRECISA"), QStringLiteral("10/03/2024"));
    h.lot(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL CINFA 20MG COMPRIMIDOS EFG 28 COMPRIMIDOS"),
          QStringLiteral("LOTE-2024-000123456789"), QStringLiteral("12/2027"), QStringLiteral("SN00001234567890"));
    using Layout = LayoutOutcome (*)(LabelContext&);
    // The routines share one signature, so the reference label can run through the same checks as
    // the three cards.
    const std::pair<const char*, Layout> layouts[] = {{"m.000", &ImprimirEtiquetas},
                                                      {"m.001", &ImprimirEtiquetas002},
                                                      {"m.002", &ImprimirEtiquetas003},
                                                      {"m.003", &ImprimirEtiquetas004}};
    for (const auto& [name, layout] : layouts) {
        SCOPED_TRACE(name);
        // The routines take the context by reference that is not const, so it needs a name of its
        // own and cannot be passed as a temporary.
        LabelContext c = h.context();
        const LayoutOutcome o = layout(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_TRUE(linesWiderThanTheirBoxes(o).isEmpty()) << linesWiderThanTheirBoxes(o).join(u'\n').toStdString();
        // The expiry date at the end of the lot strip and the posology at
        // the end of the treatment-end line are on paper.
        const Page& page = o.document.pages.front();
        const Item* strip = page.find(QStringLiteral("LCaducidad"));
        ASSERT_TRUE(strip);
        // The lines are joined first, because wrapping may have moved the date to a line of its
        // own.
        EXPECT_TRUE(strip->lines.join(u' ').contains(QStringLiteral("12/2027")));
        // The cards call this list "LOtros" and the reference label "Lotros", so both names are
        // tried.
        const Item* others = page.find(QStringLiteral("LOtros")) ? page.find(QStringLiteral("LOtros"))
                                                                 : page.find(QStringLiteral("Lotros"));
        ASSERT_TRUE(others);
        EXPECT_TRUE(others->lines.join(u' ').contains(QStringLiteral("CADA")))
            << others->lines.join(u'|').toStdString();
    }
}

// A polymedicated load gets its card on every template: ten blistered
// medications with names of about 55 characters (each taking two lines
// under its column) and six outside the blister print whole, the lists
// continued on a card of their own, every medication once; nothing
// refused.
TEST_F(Cards, APolymedicatedLoadContinuesOnAnotherCard)
{
    QStringList names;
    for (int i = 1; i <= 10; ++i) {
        // Padded to two digits because the names are counted in the PDF text further down: a plain
        // "MEDICAMENTO1" would also be found inside "MEDICAMENTO10" and counted twice.
        const QString n = QString::number(i).rightJustified(2, u'0');
        const QString name = QStringLiteral("MEDICAMENTO%1 LABORATORIO GENERICO 20MG COMPRIMIDOS RECUB").arg(n);
        h.blister(QString::number(100 + i), QString::number(100 + i) + u' ' + name, 7, QStringLiteral("1-0-1-0"));
        names << QStringLiteral("MEDICAMENTO%1").arg(n);
    }
    for (int i = 1; i <= 6; ++i) {
        h.outside(QString::number(300 + i),
                  QString::number(300 + i) + QStringLiteral(" INHALADOR%1 POLVO 100MCG").arg(i),
                  QStringLiteral("SI PRECISA"));
        names << QStringLiteral("INHALADOR%1").arg(i);
    }
    for (int card : {1, 2, 3}) {
        SCOPED_TRACE(card);
        const LayoutOutcome o = card == 3 ? m003() : card == 2 ? m002() : m001();
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_TRUE(linesWiderThanTheirBoxes(o).isEmpty()) << linesWiderThanTheirBoxes(o).join(u'\n').toStdString();
        // Goes through all pages, because the continued lists lie on a later one, which the
        // helpers item() and lines() do not look at.
        for (const Page& p : o.document.pages)
            for (const Item& it : p.items)
                if (it.kind == ItemKind::Memo)
                    EXPECT_TRUE(memoFits(it)) << it.name.toStdString();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("c.pdf"));
        // The document goes through a real PDF and its text is read back, so the count covers what
        // is printed on all cards and not just the display list.
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const QString text = pdfText(pdf);
        // A count of 0 means a medication was lost between two cards, and 2 means it was repeated
        // on the second.
        for (const QString& n : names)
            EXPECT_EQ(text.count(n), 1) << n.toStdString();
    }
}

TEST_F(Cards, CountryThreeRulesOnEveryCard)
{
    h.settings.Pais = QStringLiteral("3");
    h.settings.iprintCNlabel = 1;
    h.settings.iprintv16 = 1;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
    // Agrees with the row before in everything but the amount, so one line is expected with 7 +
    // 3.5 = 10.5 as its total.
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 3.5, QStringLiteral("1-0-0"));
    h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
    for (int card : {1, 2, 3}) {
        SCOPED_TRACE(card);
        const LayoutOutcome o = card == 3 ? m003() : card == 2 ? m002() : m001();
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const QStringList meds = lines(o, "LMedicamentos");
        ASSERT_EQ(meds.size(), 1);
        // The total in front of the name, a blank between, the code gone, though
        // iprintCNlabel asks for codes.
        EXPECT_TRUE(meds[0].startsWith(QStringLiteral("10,5 ENALAPRIL"))) << meds[0].toStdString();
        const QStringList otros = lines(o, "LOtros");
        ASSERT_EQ(otros.size(), 1);
        // A medication outside the blister has no total to put in front; what is left is the blank
        // that stood after the code.
        EXPECT_TRUE(otros[0].startsWith(QStringLiteral(" VENTOLIN"))) << otros[0].toStdString();
    }
}

// A treatment that ends within the load is marked with its end date, and
// its line names the medication without its code on every card, whatever
// iprintCNlabel says; a treatment that goes on keeps the code.
TEST_F(Cards, TreatmentEndLineNamesTheMedicationWithoutItsCode)
{
    h.settings.iPrintTtrata_fin = 1;
    h.settings.iprintCNlabel = 1;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
    // Ends on the load's last day, 10 March, and so is marked. The second one has no end date and
    // is not.
    h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"),
              QStringLiteral("10/03/2024"));
    h.outside(QStringLiteral("301"), QStringLiteral("301 ATROVENT"), QStringLiteral("1-1-1"));
    // The mark differs by card: "FIN " on the first two and "(*)" on -m.003, each followed by the
    // date and two blanks.
    const struct {
        int card;
        const char* marked;
    } cases[] = {{1, "FIN 10/03/2024  VENTOLIN"}, {2, "FIN 10/03/2024  VENTOLIN"}, {3, "(*)10/03/2024  VENTOLIN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        const LayoutOutcome o = c.card == 3 ? m003() : c.card == 2 ? m002() : m001();
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const QStringList otros = lines(o, "LOtros");
        ASSERT_EQ(otros.size(), 2);
        EXPECT_TRUE(otros[0].startsWith(QLatin1String(c.marked))) << otros[0].toStdString();
        // Looks through the whole line, so a code that had merely moved behind the mark would fail
        // as well.
        EXPECT_FALSE(otros[0].contains(QStringLiteral("300"))) << otros[0].toStdString();
        EXPECT_TRUE(otros[1].startsWith(QStringLiteral("301 ATROVENT"))) << otros[1].toStdString();
    }
}

// Every item of every page of the documents lies on its sheet: nothing is
// lost past the paper's edge.
TEST_F(Cards, EveryLayoutStaysOnItsSheet)
{
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
    h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
    h.lot(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), QStringLiteral("L1"), QStringLiteral("01/2026"));
    // Turns a warning on, so that the boxes of the warnings are measured too.
    h.load[QStringLiteral("IAvisoBli")] = 1;
    QList<PatientCard> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append({i, QString::number(i), QStringLiteral("PACIENTE DE PRUEBA %1").arg(i)});
    // The documents are collected first and measured in one loop: eight label prints (four
    // layouts, real and sample), four sets of patient cards, the patient list and the console
    // sample. A new layout needs just one more entry here.
    std::vector<std::pair<QString, Document>> docs;
    using Layout = LayoutOutcome (*)(LabelContext&);
    for (const auto& [name, layout] : {std::pair<const char*, Layout>{"m.000", &ImprimirEtiquetas},
                                       {"m.001", &ImprimirEtiquetas002},
                                       {"m.002", &ImprimirEtiquetas003},
                                       {"m.003", &ImprimirEtiquetas004}})
        for (bool sample : {false, true}) {
            LabelContext c = h.context(sample);
            docs.emplace_back(QLatin1String(name) + (sample ? QStringLiteral(" sample") : QString()),
                              layout(c).document);
        }
    for (int format : {0, 1})
        for (const char* pais : {"0", "2"})
            docs.emplace_back(
                QStringLiteral("cards format %1 country %2").arg(format).arg(QLatin1String(pais)),
                ImprimirEtiquetasPaciente(QStringLiteral("TARJETAS"), twelve, format, QLatin1String(pais)));
    const std::vector<QVariantMap> patients{{{QStringLiteral("RefPaciente"), QStringLiteral("P-1")},
                                             {QStringLiteral("Nombre"), QStringLiteral("Lucia Martin Vega")}}};
    docs.emplace_back(
        QStringLiteral("patient list"),
        PrintPacientes(QStringLiteral("LISTADO DE PACIENTES"), rowsOf(patients), 1, QString(), h.settings));
    docs.emplace_back(QStringLiteral("console sample"),
                      EtiquetaDosarion(nullptr, nullptr, nullptr, Qt::red, ConsoleLabelSettings{}).document);
    for (const auto& [name, doc] : docs) {
        SCOPED_TRACE(name.toStdString());
        // The outcomes' ok flags were not kept above. A refused print has no pages, so a refusal
        // shows up here and does not pass as a document with nothing off the sheet.
        ASSERT_FALSE(doc.pages.empty());
        for (const Page& p : doc.pages) {
            const QRectF sheet(QPointF(0, 0), p.sizeMm);
            for (const Item& it : p.items) {
                // An invisible item is not printed, so its place does not matter.
                if (!it.visible)
                    continue;
                const QRectF& b = it.box;
                // The 0.01 mm lets an item that ends exactly at the edge pass in spite of
                // rounding.
                EXPECT_TRUE(b.left() >= -0.01 && b.top() >= -0.01 && b.right() <= sheet.right() + 0.01
                            && b.bottom() <= sheet.bottom() + 0.01)
                    << it.name.toStdString() << " at " << it.box.left() << ", " << it.box.top() << ", "
                    << it.box.width() << " x " << it.box.height() << " on " << p.sizeMm.width() << " x "
                    << p.sizeMm.height();
            }
        }
    }
}

TEST_F(Cards, DefaultCardFields)
{
    // In this country the card shows the patient's DNI in the code field, where the reference
    // label above shows the reference P-17.
    h.settings.Pais = QStringLiteral("10");
    // With this at 0 the lot strip stays empty although the load has a lot, and the second name
    // and blister number are expected empty as well.
    h.settings.iprintLotecadu = 0;
    h.load[QStringLiteral("Medico_nom")] = QString(); // an empty doctor stored with the load wins
    h.load[QStringLiteral("Medico_Telef")] = QStringLiteral("600111222");
    h.load[QStringLiteral("IAvisoMP")] = 1;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0"));
    h.lot(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), QStringLiteral("L1"), QStringLiteral("01/2026"));
    // Names of 27 and 30 characters: the longer one whole, its last word
    // on a line of its own under the name's column.
    h.outside(QStringLiteral("3"), QStringLiteral("3 ") + QString(25, u'A'), QStringLiteral("SI PRECISA"));
    h.outside(QStringLiteral("4"), QStringLiteral("4 ") + QString(28, u'B'), QStringLiteral("SI PRECISA"));
    const LayoutOutcome o = m003();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_EQ(text(o, "QRFueraCodigo"), QStringLiteral("12345678Z"));
    EXPECT_EQ(item(o, "QRFueraCodigo").box, QRectF(73.6, 45.2, 21.4, 4.5));
    EXPECT_TRUE(text(o, "QRDentroFarmacia").isEmpty());
    EXPECT_EQ(text(o, "QRDentroTelefono"), QStringLiteral("600111222"));
    EXPECT_TRUE(lines(o, "LCaducidad").isEmpty());
    EXPECT_TRUE(text(o, "QRFueraPaciente2").isEmpty());
    EXPECT_TRUE(text(o, "QRFueraBlister2").isEmpty());
    EXPECT_EQ(text(o, "LAviso"), QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    EXPECT_DOUBLE_EQ(item(o, "LAviso").angle, 18.0);
    EXPECT_EQ(item(o, "LAviso").box, QRectF(115.1, 52.9, 77.0, 36.2));
    const QStringList otros = lines(o, "LOtros");
    ASSERT_EQ(otros.size(), 3);
    // Two medications give three lines. "3 " and 25 letters make 27 characters and fit the column
    // of 28. "4 " and 28 letters make 30, so the code stays alone in its column on the first line,
    // padded to 28, and the name follows on the next, filling the column exactly.
    EXPECT_EQ(otros[0].size(), 84);
    EXPECT_EQ(otros[1].size(), 84);
    EXPECT_TRUE(otros[1].startsWith(QStringLiteral("4  ") + QString(25, u' ') + QStringLiteral("  ")))
        << otros[1].toStdString();
    EXPECT_EQ(otros[2], QString(28, u'B'));
    EXPECT_EQ(item(o, "QR_QR").box, QRectF(45.0, 100.5, 21.7, 23.8));
    EXPECT_EQ(item(o, "QRDentroCodigoBarras").box, QRectF(172.8, 10.3, 18.0, 20.9));
    // Without IFOTOBLIS the front keeps the product logo, moved.
    EXPECT_EQ(item(o, "QRDelanteLogo").role, PictureRole::ProductLogo);
    EXPECT_EQ(item(o, "QRDelanteLogo").box, QRectF(42.6, 30.2, 32.8, 12.4));
}

TEST_F(Cards, TestPrints)
{
    LabelContext c3 = h.context(true);
    const LayoutOutcome s3 = ImprimirEtiquetas004(c3);
    ASSERT_TRUE(s3.ok);
    // A sample context has no tables, so these lines come from the layout itself. The -m.001 card
    // leaves its list empty in the same print.
    EXPECT_EQ(lines(s3, "LMedicamentos").size(), 6);
    EXPECT_EQ(lines(s3, "LOtros").size(), 3);
    EXPECT_FALSE(item(s3, "QR_QR").code);
    EXPECT_TRUE(text(s3, "QRCadu").isEmpty());
    LabelContext c1 = h.context(true);
    const LayoutOutcome s1 = ImprimirEtiquetas002(c1);
    ASSERT_TRUE(s1.ok);
    EXPECT_TRUE(lines(s1, "LMedicamentos").isEmpty());
    EXPECT_EQ(text(s1, "QRFueraPaciente2"), QStringLiteral("NOMBRE PACIENTE"));
}

// -m.001 and -m.002 as -m.003: the warnings run slantwise at 18 degrees
// over their lists, and their test print shows where the codes go, with
// codes that read back from paper.
TEST_F(Cards, M001AndM002WarningsSlantAndTheirTestPrintsShowCodes)
{
    h.load[QStringLiteral("IAvisoMP")] = 1;
    h.blister(QStringLiteral("100"), QStringLiteral("100 ENALAPRIL"), 7, QStringLiteral("1-0-0-0"));
    using Routine = LayoutOutcome (*)(LabelContext&);
    const struct {
        const char* name;
        Routine routine;
    } cases[] = {{"-m.001", &ImprimirEtiquetas002}, {"-m.002", &ImprimirEtiquetas003}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A real print is needed for the warning, which comes from the load's IAvisoMP, and a
        // sample one for the codes, so each routine runs twice.
        LabelContext real = h.context();
        const LayoutOutcome o = c.routine(real);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        for (const char* n : {"LAviso", "Laviso2"})
            EXPECT_DOUBLE_EQ(item(o, n).angle, 18.0) << n;
        LabelContext sample = h.context(true);
        const LayoutOutcome t = c.routine(sample);
        ASSERT_TRUE(t.ok) << t.error.toStdString();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("t.pdf"));
        ASSERT_TRUE(writePdf(t.document, pdf, nullptr));
        // The page is drawn as a picture and scanned with zbar, whose results start with the kind
        // of code. Exactly one of each kind is wanted, so a code that cannot be read or is printed
        // twice fails.
        const QStringList codes = zbarCodes(pdfPagePng(pdf, dir));
        EXPECT_EQ(codes.filter(QStringLiteral("QR-Code:")).size(), 1) << codes.join(u',').toStdString();
        EXPECT_EQ(codes.filter(QStringLiteral("EAN-8:")).size(), 1) << codes.join(u',').toStdString();
    }
}

TEST_F(Cards, UsaRulesOfM001StayInThatPrint)
{
    h.settings.Pais = QStringLiteral("9");
    h.settings.iprintCNlabel = 1;
    // The posology field holds three parts divided by the character 0xE7: the posology, a note and
    // a doctor. The first part goes to the posology column, where 0,5 becomes ½, and the rest is
    // printed in front of the name with its divider still in it.
    h.blister(QStringLiteral("100"), QStringLiteral("100 LISINOPRIL"), 7,
              QStringLiteral("1-0-0,5") + QChar(0xE7) + QStringLiteral("Rx 12") + QChar(0xE7)
                  + QStringLiteral("Dr. Smith"));
    h.outside(QStringLiteral("300"), QStringLiteral("300 INHALER"), QStringLiteral("AS NEEDED"));
    // A copy taken before the print. The setting asks for codes and the line comes out without
    // one, so the check at the end makes sure that the print did not reach this result by
    // switching the caller's setting off.
    const LabelSettings before = h.settings;
    const LayoutOutcome o = m001();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const QStringList meds = lines(o, "LMedicamentos");
    ASSERT_EQ(meds.size(), 1);
    // Code removed, the notes in front of the name, the posology in signs.
    EXPECT_TRUE(meds[0].startsWith(QStringLiteral("Rx 12") + QChar(0xE7) + QStringLiteral("Dr. Smith  LISINO")))
        << meds[0].toStdString();
    EXPECT_TRUE(meds[0].endsWith(QStringLiteral("1-0-½"))) << meds[0].toStdString();
    // The first line is the inhaler's own, so the packaging notice is the second.
    EXPECT_EQ(lines(o, "LOtros").at(1),
              QStringLiteral("PACKAGING IS NOT CHILD RESISTANT -- STORE IN A COOL DRY PLACE"));
    EXPECT_EQ(lines(o, "LUSA"),
              (QStringList{QStringLiteral("REFER TO MEDICAL RECORDS FOR COMPLETE"), QStringLiteral("DIRECTIONS")}));
    // The preferences the caller holds are not touched.
    EXPECT_EQ(h.settings.iprintCNlabel, before.iprintCNlabel);
    h.settings.Pais = QStringLiteral("0");
    // Back in country "0" the item is gone altogether and not just empty, hence the comparison
    // with nullptr.
    EXPECT_TRUE(m001().document.pages[0].find(QStringLiteral("LUSA")) == nullptr);
}

// Every layout form's fixed captions as its form treats them, in the
// preferences' test print: harvested into the language file under their
// property path in translation mode and printed in the pharmacy's language
// (the prototype forms harvest theirs and print them as designed; the
// console's form adds its own even outside translation mode).
TEST(LayoutCaptions, EveryLayoutFormHarvestsAndTranslatesItsFixedCaptions)
{
    // Translated captions are stored in translation mode and printed in the chosen language.
    // HarvestedOnly ones are stored but keep their designed text in any language. AlwaysAdded ones
    // are translated too, and are stored even with translation mode off.
    enum class Form { Translated, HarvestedOnly, AlwaysAdded };
    struct Case {
        const char* layout;
        std::function<Document(LabelContext&)> print;
        const char* item;
        const char* key;
        // The text as designed, which the entry holds in its first column; the next field is the
        // one in its second. For the US forms the designed text is the English one, so in those
        // rows the two languages stand the other way round.
        const char* spanish;
        const char* english;
        Form form = Form::Translated;
    };
    // Wraps a routine that needs nothing but the context and keeps just its document. Routines
    // with further arguments have a lambda of their own in the table.
    const auto outcome = [](LayoutOutcome (*f)(LabelContext&)) {
        return [f](LabelContext& c) { return f(c).document; };
    };
    const Case cases[] = {
        {"reference", outcome(&ImprimirEtiquetas), "QRLMEDICO", "QREtiquetasForm.QRLMEDICO.text", "MÉDICO:", "DOCTOR:"},
        // The test print's sample words are the reference form's captions.
        {"reference", outcome(&ImprimirEtiquetas), "QRFueraPaciente", "QREtiquetasForm.QRFueraPaciente.text",
         "NOMBREPACIENTE", "PATIENT NAME"},
        {"reference", outcome(&ImprimirEtiquetas), "QRDentroFarmacia", "QREtiquetasForm.QRDentroFarmacia.text",
         "MEDICOMUESTRA", "SAMPLE DOCTOR"},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, false).document; }, "QRLabelPaciente",
         "QREtiquetasFormCompleto.QRLabelPaciente.text", "PACIENTE :", "PATIENT :"},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, false).document; }, "QRLabelId",
         "QREtiquetasFormCompleto.QRLabelId.text", "ID :", "NO :"},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, false).document; }, "QRLabelBlister",
         "QREtiquetasFormCompleto.QRLabelBlister.text", "Nº BLISTER :", "BLISTER NO :"},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, false).document; }, "QRLabel21",
         "QREtiquetasFormCompleto.QRLabel21.text", "DESAYUNO", "BREAKFAST"},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, false).document; }, "QRLabelFirmaPrep",
         "QREtiquetasFormCompleto.QRLabelFirmaPrep.text", "Firma Preparador", "Preparer's signature"},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, false).document; }, "QRLabelFirmaEnt",
         "QREtiquetasFormCompleto.QRLabelFirmaEnt.text", "Firma recogida blister", "Collection signature"},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, false).document; }, "QRLabelFarmacia",
         "QREtiquetasFormCompleto.QRLabelFarmacia.text", "FARMACIA :", "PHARMACY :"},
        {"round lid", [](LabelContext& c) { return ImprimirEtiquetaTapaRedonda(c, false, true).document; },
         "QRLabelSemana", "QREtiquetasForm_Listado_Lote.QRLabelSemana.text", "SEMANA DEL", "WEEK OF"},
        {"square lid", [](LabelContext& c) { return ImprimirEtiquetaTapaCuadrada(c, false).document; },
         "QRLabelBlister", "QREtiquetasForm_Listado_Lote_Cua.QRLabelBlister.text", "Nº BLISTER", "BLISTER NO"},
        {"-e.000", outcome(&ImprimirEtiquetasDosarionm1), "LPaciente", "QREtiquetasFormDosarionm1.LPaciente.text",
         "PACIENTE :", "PATIENT :"},
        {"-e.002", outcome(&ImprimirEtiquetasE002), "LMedico", "QREtiquetasFormDosarionm2.LMedico.text",
         "MEDICO :", "DOCTOR :"},
        {"-m.005 (1)", outcome(&ImprimirEtiquetasPrototipo5), "QRLabelBlister",
         "QREtiquetasForm_Prototipo_5.QRLabelBlister.text", "Nº BLISTER:", "BLISTER NO:"},
        {"-m.005 (3)", outcome(&ImprimirEtiquetasM005_3), "QRLabelFarmacia",
         "QREtiquetas_Dosarion_m_005_3.QRLabelFarmacia.text", "FARMACIA:", "PHARMACY:"},
        {"-m.005 (2)", outcome(&ImprimirEtiquetasPrototipo4), "QRLabel19", "QREtiquetasForm_Prototipo_4.QRLabel19.text",
         "MEDICO  :", "DOCTOR  :"},
        {"medication list", [](LabelContext& c) { return ImprimirListadoEtiquetas(c, false).document; },
         "QRLabelPaciente", "QREtiquetasForm_Listado.QRLabelPaciente.text", "PACIENTE", "PATIENT"},
        {"US label", outcome(&ImprimirEtiquetasUSA), "QRLabelDispensed", "QREtiquetasForm_USA.QRLabelDispensed.text",
         "Dispensed", "Dispensado"},
        {"US cards", [](LabelContext& c) { return ImprimirListadoUSA(c, false).document; }, "QRLabelBeyond",
         "QREtiquetasForm_Listado_USA.QRLabelBeyond.text", "Do not Use Beyond", "No usar después de"},
        {"UK label", outcome(&ImprimirEtiquetasUK), "QRLabelInicio", "QREtiquetasForm_UK_Pharmacy.QRLabelInicio.text",
         "F. Inicio : ", "Start : "},
        {"UK console label",
         [](LabelContext&) { return EtiquetaUKPharmacyDosarion(nullptr, false, ConsoleLabelSettings{}, nullptr); },
         "QRLabelFin", "QREtiquetasForm_UK_Pharmacy_Dosarion.QRLabelFin.text", "F. Fin", "End", Form::AlwaysAdded},
        {"prototype", outcome(&ImprimirEtiquetaPrototipo), "QRLBlister", "QREtiquetasForm_Prototipo_2.QRLBlister.text",
         "Nº BLISTER:", "BLISTER NO:", Form::HarvestedOnly},
        {"small prototype", outcome(&ImprimirEtiquetaPrototipoPequena), "QRLDescripcion",
         "QREtiquetasForm_Prototipo_3.QRLDescripcion.text", "DESCRIPCIÓN", "DESCRIPTION", Form::HarvestedOnly},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HandLoad h;
    // Prints the sample, so no rows are needed, and looks for the item on all pages. When it is on
    // none, the words returned make the comparison fail with a message that says so.
    const auto printed = [&](const Case& c) {
        LabelContext ctx = h.context(true);
        const Document d = c.print(ctx);
        for (const Page& page : d.pages)
            if (const Item* i = page.find(QLatin1String(c.item)))
                return i->text;
        return QStringLiteral("(not printed)");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + ": " + c.key);
        const QString spanish = QString::fromUtf8(c.spanish), english = QString::fromUtf8(c.english);
        // Outside translation mode only the console's form adds its texts.
        CreateLenguaje(dir.filePath(QStringLiteral("quiet.lng")));
        // Printing is what stores the captions, so it has to come before the look at the key.
        EXPECT_EQ(printed(c), spanish);
        EXPECT_EQ(Lenguaje()->hasExactKey(QLatin1String(c.key)), c.form == Form::AlwaysAdded);
        // Translation mode: harvested as designed.
        CreateLenguaje(dir.filePath(QStringLiteral("workshop.lng")));
        // Capture is on for this one print and off again before the entry is read, so the last
        // print below runs outside translation mode.
        Lenguaje()->setFormStringsCapture(true);
        EXPECT_EQ(printed(c), spanish);
        Lenguaje()->setFormStringsCapture(false);
        // Column 0 of the stored entry is the designed text.
        EXPECT_EQ(languageColumn(Lenguaje()->Str(QLatin1String(c.key)), 0), spanish) << "harvested";
        // In English where the form translates.
        Lenguaje()->setEntries(
            {QLatin1String(c.key) + u'=' + spanish + QStringLiteral("|||") + english + QStringLiteral("||||||")});
        // The entry reads like "QREtiquetasForm.QRLMEDICO.text=MÉDICO:|||DOCTOR:||||||", and
        // language 3 prints its second column. It is chosen after the entries are set, because the
        // print that follows needs both.
        setIdioma(3);
        EXPECT_EQ(printed(c), c.form == Form::HarvestedOnly ? spanish : english);
        // The language is shared by the whole program, and the next case first expects the
        // designed text. The checks in this loop are EXPECTs, so a failed one does not skip this
        // step.
        setIdioma(0);
    }
    // Replaces the language object that still holds the last case's entry, so that later tests do
    // not print with it.
    CreateLenguaje(dir.filePath(QStringLiteral("none.lng")));
}

} // namespace
} // namespace qorv::labels::test
