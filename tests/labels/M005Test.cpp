// The folded -m.005 labels: sheets and page marks as the list grows, the
// entries with lots, the slots, and the refusals.
#include "LabelFixture.h"
#include "PdfTools.h"

#include "labels/LabelLayouts.h"
#include "labels/Render.h"

#include <QTemporaryDir>

#include <utility>

namespace qorv::labels::test {
namespace {

QString textIn(const Page& p, const QString& name)
{
    const Item* i = p.find(name);
    return i ? i->text : QStringLiteral("<none>");
}

// Adds n blister rows whose codes run 1000, 1001 and so on, each with a lot made from its own
// code. No two rows share a code or a lot, so none can be summed together and n rows stay n
// entries.
void addEntries(HandLoad& h, int n)
{
    for (int i = 0; i < n; ++i) {
        const QString id = QString::number(1000 + i);
        h.blister(id, id + QStringLiteral(" MEDICAMENTO ") + QString::number(1000 + i), 7, QStringLiteral("1-0-0-0"));
        // The lot and expiry go on the row that h.blister has just appended, which is the last
        // one. Both lines therefore have to follow that call within the same turn of the loop.
        h.rec.setValue(h.rec.rowCount() - 1, QStringLiteral("lote"), QStringLiteral("L") + id);
        h.rec.setValue(h.rec.rowCount() - 1, QStringLiteral("caducidad"), QStringLiteral("05/2028"));
    }
}

TEST(M005, SheetsAndFaceMarksAtTheEdgesOfAFace)
{
    using Routine = LayoutOutcome (*)(LabelContext&);
    // L is the number of entries one face holds in that layout and setting. The same routine
    // appears twice because lotecadu changes its capacity: 10 entries with lots, 24 in the compact
    // form.
    const struct {
        const char* name;
        Routine routine;
        int lotecadu;
        int L;
    } layouts[] = {
        {"(1) with lots", &ImprimirEtiquetasPrototipo5, 1, 10},
        {"(1) compact", &ImprimirEtiquetasPrototipo5, 0, 24},
        {"(3) with lots", &ImprimirEtiquetasM005_3, 1, 16},
        {"(2) slots", &ImprimirEtiquetasPrototipo4, 0, 8},
    };
    for (const auto& l : layouts) {
        // The marks count faces, not sheets: the first sheet has one face for the list and a
        // continuation sheet has two, PAG and PAG_2. With L = 10, 30 entries put 10 on sheet 1 and
        // 20 on sheet 2, marked 1/3, 2/3 and 3/3. The 31st entry opens a third sheet marked 4/4.
        // An empty list still gives one sheet marked 1/1.
        const struct {
            int rows;
            int sheets;
            QStringList marks; // PAG of each sheet
            QStringList marks2; // PAG_2 of each sheet
        } cases[] = {
            {0, 1, {QStringLiteral("1/1")}, {QStringLiteral("<none>")}},
            {l.L, 1, {QStringLiteral("1/1")}, {QStringLiteral("<none>")}},
            {l.L + 1,
             2,
             {QStringLiteral("1/2"), QStringLiteral("2/2")},
             {QStringLiteral("<none>"), QStringLiteral("<none>")}},
            {3 * l.L,
             2,
             {QStringLiteral("1/3"), QStringLiteral("2/3")},
             {QStringLiteral("<none>"), QStringLiteral("3/3")}},
            {3 * l.L + 1,
             3,
             {QStringLiteral("1/4"), QStringLiteral("2/4"), QStringLiteral("4/4")},
             {QStringLiteral("<none>"), QStringLiteral("3/4"), QStringLiteral("<none>")}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(l.name) + ", rows " + std::to_string(c.rows));
            // The load is built anew for each case, so rows and settings do not carry over from
            // the case before.
            HandLoad h;
            h.settings.iprintLotecadu = l.lotecadu;
            addEntries(h, c.rows);
            LabelContext ctx = h.context();
            const LayoutOutcome o = l.routine(ctx);
            ASSERT_TRUE(o.ok) << o.error.toStdString();
            // A wrong sheet count ends the test here, before the loop below indexes pages up to
            // c.sheets.
            ASSERT_EQ(int(o.document.pages.size()), c.sheets);
            // Adds up the entries over all sheets of the case and is compared with the row count
            // only after the last one.
            int shown = 0;
            for (int s = 0; s < c.sheets; ++s) {
                const Page& p = o.document.pages[size_t(s)];
                EXPECT_EQ(textIn(p, QStringLiteral("PAG")), c.marks[s]) << s;
                EXPECT_EQ(textIn(p, QStringLiteral("PAG_2")), c.marks2[s]) << s;
                // Every entry is on paper once, in order.
                for (const Item& it : p.items) {
                    // An entry prints either as an item of its own, named MED1_ and a number, or
                    // as lines of a face's memo. Both forms are counted, so one sum serves all the
                    // routines in the table.
                    if (it.name.startsWith(QStringLiteral("MED1_")))
                        ++shown;
                    // With lots an entry takes two memo lines, otherwise one. A full face of 10
                    // entries with lots has 20 lines and so counts as 10.
                    if (it.name == QLatin1String("LMedicamentos") || it.name == QLatin1String("Lmedicamentos_2"))
                        shown += int(it.lines.size()) / (l.lotecadu == 1 ? 2 : 1);
                }
                // Continuation sheets carry the header and no outside face.
                EXPECT_EQ(p.find(QStringLiteral("NomPaciCab")) != nullptr, s > 0);
                EXPECT_EQ(p.find(QStringLiteral("LOtros")) != nullptr, s == 0);
                // The left, right and bottom edges are held to a sheet of 210 by 148 mm, A5
                // landscape, with 0.01 mm allowed for rounding.
                for (const Item& it : p.items)
                    EXPECT_TRUE(it.box.left() >= -0.01 && it.box.right() <= 210.01 && it.box.bottom() <= 148.01)
                        << it.name.toStdString();
            }
            EXPECT_EQ(shown, c.rows);
        }
    }
}

// The patient's name on the back prints on face 1 of every sheet, the
// continuation sheets included (under their header), and never on face 2.
TEST(M005, TheBackPatientLineOnEverySheetsFirstFace)
{
    HandLoad h;
    h.settings.iprintLotecadu = 1;
    h.settings.IPrintNetra = 1;
    // Thirty entries at 10 to a face fill sheet 1 and both faces of sheet 2. Only with the second
    // face in use can the test show that the back line stays off it.
    addEntries(h, 3 * 10);
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetasPrototipo5(ctx);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    ASSERT_EQ(o.document.pages.size(), 2u);
    EXPECT_FALSE(o.document.pages[1].find(QStringLiteral("QRPacienteAtras_2")));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("m5.pdf"));
    ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
    // Character 12 is the form feed, taken as the break between pages, so part n of the split is
    // the text of sheet n. A break after the last page leaves one more part, hence the check for
    // at least two.
    const QStringList sheets = pdfText(pdf).split(QChar(12));
    ASSERT_GE(sheets.size(), 2);
    EXPECT_GE(sheets[0].count(QStringLiteral("Lucia Martin Vega")), 2) << sheets[0].toStdString();
    // The continuation header and the back line of face 1.
    EXPECT_EQ(sheets[1].count(QStringLiteral("Lucia Martin Vega")), 2) << sheets[1].toStdString();
}

TEST(M005, EntriesWithLotsSumPerLotAndShowTheirOwnPosologyLine)
{
    HandLoad h;
    h.settings.iprintLotecadu = 1;
    // Code, name and expiry are the same in all these rows, so only the lot can keep two of them
    // apart.
    const auto row = [&](const QString& lote, double cant, const QString& pos) {
        h.blister(QStringLiteral("200"), QStringLiteral("200 SINTROM 4MG"), cant, pos);
        h.rec.setValue(h.rec.rowCount() - 1, QStringLiteral("lote"), lote);
        h.rec.setValue(h.rec.rowCount() - 1, QStringLiteral("caducidad"), QStringLiteral("05/2028"));
    };
    // The two LA rows become one entry of 2 + 3 = 5, while LB keeps its own. The line break in the
    // posology makes each SINTROM entry take two slots, so LA fills slots 2 and 3 and LB slots 4
    // and 5.
    row(QStringLiteral("LA"), 2, QStringLiteral("0,5 LUNES\n1 JUEVES"));
    row(QStringLiteral("LA"), 3, QStringLiteral("0,5 LUNES\n1 JUEVES"));
    row(QStringLiteral("LB"), 1, QStringLiteral("0,5 LUNES\n1 JUEVES"));
    // Added last but expected in slot 1, so the order checked below cannot come from the order of
    // insertion.
    h.blister(QStringLiteral("100"), QStringLiteral("100 ACFOL 5MG"), 7, QStringLiteral("1"));
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetasPrototipo4(ctx);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const Page& p = o.document.pages[0];
    // Ordered by the name after its code; a line of its own per posology line.
    EXPECT_EQ(textIn(p, QStringLiteral("MED1_1")), QStringLiteral("100 ACFOL 5MG"));
    EXPECT_EQ(textIn(p, QStringLiteral("MED1_2")), QStringLiteral("200 SINTROM 4MG"));
    EXPECT_EQ(textIn(p, QStringLiteral("DESC_2")), QStringLiteral("½ LUNES"));
    EXPECT_EQ(textIn(p, QStringLiteral("CANT_2")), QStringLiteral("CANT :5"));
    EXPECT_EQ(textIn(p, QStringLiteral("DESC_3")), QStringLiteral("1 JUEVES"));
    EXPECT_EQ(textIn(p, QStringLiteral("LOTE_4")), QStringLiteral("LOT :LB"));
    EXPECT_EQ(textIn(p, QStringLiteral("CANT_4")), QStringLiteral("CANT :1"));
    // One slot for ACFOL and two for each of the two lots make five. A sixth would mean that the
    // LA rows were not joined.
    EXPECT_EQ(textIn(p, QStringLiteral("MED1_6")), QStringLiteral("<none>"));
}

// The seven storage advice lines print to their last letter, clear of the
// QR code beside them, on both -m.005 sheets.
TEST(M005, TheAdviceLinesEndClearOfTheQrCode)
{
    HandLoad h;
    addEntries(h, 3);
    // The closing word of each of the seven advice lines, in whole words as the PDF reader should
    // return them.
    const QStringList last = {QStringLiteral("niños"),     QStringLiteral("indicado"),     QStringLiteral("seco"),
                              QStringLiteral("luz"),       QStringLiteral("farmacéutico"), QStringLiteral("cualquier"),
                              QStringLiteral("medicación")};
    QTemporaryDir dir;
    for (const auto& [name, routine] :
         {std::pair{"(1)", &ImprimirEtiquetasPrototipo5}, std::pair{"(3)", &ImprimirEtiquetasM005_3}}) {
        SCOPED_TRACE(name);
        // The routines take the context by non-const reference, so it needs a name, and each
        // layout gets a new one.
        LabelContext c = h.context();
        const LayoutOutcome o = routine(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const Page& p = o.document.pages.front();
        const Item* qr = p.find(QStringLiteral("QR_QR"));
        ASSERT_NE(qr, nullptr);
        int advice = 0;
        for (const Item& i : p.items)
            if (i.name == QStringLiteral("QRConsejo")) {
                ++advice;
                // This holds the planned boxes clear of the code. The loop over the PDF's words
                // below checks the same edge for the ink, which could run past its box.
                EXPECT_LE(i.box.right(), qr->box.left()) << i.text.toStdString() << " runs under the QR code";
            }
        EXPECT_EQ(advice, 7);
        const QString pdf = dir.filePath(QStringLiteral("m005.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        QStringList words;
        for (const PdfWord& w : pdfWords(pdf)) {
            words << w.text;
            if (last.contains(w.text))
                EXPECT_LE(w.mm.right(), qr->box.left()) << w.text.toStdString() << " ends under the QR code";
        }
        // A line cut short would leave a shorter word that matches nothing in the list, and the
        // edge check above would pass over it. Looking for the whole words catches that case.
        for (const QString& w : last)
            EXPECT_TRUE(words.contains(w)) << w.toStdString() << " lost its end";
    }
}

TEST(M005, SampleAndMissingPatient)
{
    HandLoad h;
    // The sample is asked for while the load has no rows, yet it must succeed with placeholder
    // content of its own: a patient caption and three lines in LOtros.
    LabelContext sample = h.context(true);
    const LayoutOutcome s = ImprimirEtiquetasPrototipo5(sample);
    ASSERT_TRUE(s.ok) << s.error.toStdString();
    EXPECT_EQ(textIn(s.document.pages[0], QStringLiteral("QRFueraPaciente")), QStringLiteral("NOMBREPACIENTE"));
    EXPECT_EQ(s.document.pages[0].find(QStringLiteral("LOtros"))->lines.size(), 3);

    addEntries(h, 2);
    h.patient.clear();
    // Made after the patient is cleared. Having entries is not enough: all three routines must
    // refuse this context with an error text that contains 41.
    LabelContext gone = h.context();
    for (auto routine : {&ImprimirEtiquetasPrototipo5, &ImprimirEtiquetasM005_3, &ImprimirEtiquetasPrototipo4}) {
        const LayoutOutcome o = routine(gone);
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(QStringLiteral("41"))) << o.error.toStdString();
    }
}

} // namespace
} // namespace qorv::labels::test
