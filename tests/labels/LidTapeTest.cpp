// The lid and tape labels of a load: the rows of the lot summary (groups,
// order, lot totals, warnings), the lid label's lists, the roll of 72 x 36
// mm tape labels and the packing of the applicator sheet.
#include "LabelFixture.h"
#include "PdfTools.h"

#include "labels/Banded.h"
#include "labels/LabelLayouts.h"
#include "labels/LotList.h"
#include "labels/Render.h"

namespace qorv::labels::test {
namespace {

// Appends one blistered row to the load's records and merges nothing. Calling it twice with the
// same medication, lot and posology leaves two rows, and adding them up is left to the code under
// test. A line break inside posologia separates rule lines, each of which becomes a row of its own
// in the lot list.
void blisterLot(HandLoad& h, const QString& id, const QString& name, double cantidad, const QString& posologia,
                const QString& lote, const QString& cad)
{
    h.rec.append({{QStringLiteral("SPD"), QStringLiteral("SI")},
                  {QStringLiteral("idmedicamento"), id},
                  {QStringLiteral("medicamento"), name},
                  {QStringLiteral("descripcion"), QStringLiteral("COM")},
                  {QStringLiteral("posologia"), posologia},
                  {QStringLiteral("lote"), lote},
                  {QStringLiteral("caducidad"), cad},
                  {QStringLiteral("Cantidad"), cantidad}});
}

// Every text of one name on every page, in page order.
QStringList textsNamed(const Document& d, const char* name)
{
    // One entry is added per matching item, even when its text is empty, so the size of the result
    // is the number of items. The lines of a memo are joined with '|' to keep a wrapped text as a
    // single entry.
    QStringList out;
    for (const Page& p : d.pages)
        for (const Item& i : p.items)
            if (i.name == QLatin1String(name))
                out << (i.kind == ItemKind::Memo ? i.lines.join(u'|') : i.text);
    return out;
}

// Looks on one page only, the first by default, and gives null when that page has no such item.
// The pointer refers to an item held by the document, so the document must outlive it; the tests
// therefore keep the LayoutOutcome in a local variable.
const Item* itemNamed(const Document& d, const char* name, size_t page = 0)
{
    return d.pages.at(page).find(QLatin1String(name));
}

// Gives each test the same small load, which the lot list turns into six rows: two outside the
// blister and four in it. Tests change h first and build a LabelContext from it afterwards.
// GoogleTest makes a new fixture object for each test, so rows or settings changed in one do not
// reach the next.
class LidTape : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two lines of one medication and lot, another lot of it, a split
        // pill, and two medications outside the blister.
        blisterLot(h, QStringLiteral("200"), QStringLiteral("200 ZINC 10MG"), 7, QStringLiteral("1-0-0"),
                   QStringLiteral("L1"), QStringLiteral("05/2028"));
        // Repeats the medication, lot and posology of the row before with another quantity, so the
        // two must come out as one row of 7 + 3 = 10.
        blisterLot(h, QStringLiteral("200"), QStringLiteral("200 ZINC 10MG"), 3, QStringLiteral("1-0-0"),
                   QStringLiteral("L1"), QStringLiteral("05/2028"));
        // The '@' in the lot is deliberate test data: the list keeps L2@X as it is, while the
        // round lid prints L2-X.
        blisterLot(h, QStringLiteral("200"), QStringLiteral("200 ZINC 10MG"), 4, QStringLiteral("0-0-1"),
                   QStringLiteral("L2@X"), QStringLiteral("01/2029"));
        // Covers two rules at once. The "(1/2) " in front is dropped from the listed name, and the
        // two posology lines become two rows that each carry the full 3.5, not half of it.
        blisterLot(h, QStringLiteral("100"), QStringLiteral("(1/2) 100 ATENOLOL 50MG"), 3.5,
                   QStringLiteral("1/2 LUNES\n1/2 JUEVES"), QStringLiteral("A9"), QStringLiteral("02/2027"));
        h.outside(QStringLiteral("300"), QStringLiteral("300 VENTOLIN"), QStringLiteral("SI PRECISA"));
        h.outside(QStringLiteral("310"), QStringLiteral("310 BETADINE"), QStringLiteral("CURAS"));
        // Index 0 is the first medication added outside the blister, VENTOLIN, so this must follow
        // the h.outside calls and their order matters. The values produce two warnings, the free
        // text and the handling one, while BETADINE stays without any.
        h.otros.setValues(0,
                          {{QStringLiteral("Iaviso"), 1},
                           {QStringLiteral("LAviso"), QStringLiteral("NO AGITAR")},
                           {QStringLiteral("IavisoMP"), 1}});
    }
    HandLoad h;
};

TEST_F(LidTape, TheListGroupsOrdersAndTotalsPerLotAndPosologyLine)
{
    LabelContext c = h.context();
    const std::vector<LotListRow> rows = listaMedicamentosLote(c);
    // The expected order differs from the input order on purpose. Rows outside the blister (spd 0)
    // come first, and BETADINE precedes VENTOLIN although its code 310 is higher, so the leading
    // code does not decide. LUNES stays before JUEVES, which is the order of the posology text and
    // not the alphabet.
    const struct {
        int spd;
        const char* medicamento;
        const char* posologia;
        const char* lote;
        double cantidad;
    } want[] = {
        {0, "310 BETADINE", "CURAS", "", 0},
        {0, "300 VENTOLIN", "SI PRECISA", "", 0},
        {1, "100 ATENOLOL 50MG", "1/2 LUNES", "A9", 3.5},
        {1, "100 ATENOLOL 50MG", "1/2 JUEVES", "A9", 3.5},
        {1, "200 ZINC 10MG", "1-0-0", "L1", 10},
        {1, "200 ZINC 10MG", "0-0-1", "L2@X", 4},
    };
    // This has to be an ASSERT: the loop and the warning checks below index rows directly and
    // would read past the end of a shorter list.
    ASSERT_EQ(rows.size(), std::size(want));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].spd, want[i].spd);
        EXPECT_EQ(rows[i].medicamento, QString::fromUtf8(want[i].medicamento));
        EXPECT_EQ(rows[i].posologia, QString::fromUtf8(want[i].posologia));
        EXPECT_EQ(rows[i].lote, QString::fromUtf8(want[i].lote));
        EXPECT_DOUBLE_EQ(rows[i].cantidad, want[i].cantidad);
    }
    // Row 1 is VENTOLIN after sorting, though it was added first. The comparison also fixes the
    // order of the warnings, free text before the handling warning.
    EXPECT_EQ(rows[1].avisos,
              (QStringList{QStringLiteral("NO AGITAR"), QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!")}));
    EXPECT_TRUE(rows[0].avisos.isEmpty());
}

// The second argument asks for a preview and comes back in o.preview. The third adds the lid label
// with its lists and DataMatrix; with false, as here, only the summary is laid out.
TEST_F(LidTape, RoundLidPrintsGroupsRowsAndWarningsUnderTheirRow)
{
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaTapaRedonda(c, true, false);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_TRUE(o.preview);
    EXPECT_EQ(o.document.title, QStringLiteral("Lablel"));
    EXPECT_EQ(textsNamed(o.document, "lbLISTER"),
              (QStringList{QStringLiteral("MEDICACION NO EMBLISTADA"), QStringLiteral("MEDICACION EMBLISTADA")}));
    // There is one name per list row, six in all, but the lots and quantities checked next have
    // four entries, because the rows outside the blister add neither.
    EXPECT_EQ(textsNamed(o.document, "QRMedi").size(), 6);
    EXPECT_EQ(textsNamed(o.document, "QRLote").join(u','), QStringLiteral("A9,A9,L1,L2-X"));
    // The decimal sign and the separator used for joining are both commas, so this string holds
    // four values: 3,5 then 3,5 then 10 then 4.
    EXPECT_EQ(textsNamed(o.document, "QRCantidad").join(u','), QStringLiteral("3,5,3,5,10,4"));
    // The warning lines sit under the row of VENTOLIN, before the next row.
    const Page& p = o.document.pages.front();
    // The scan relies on items being stored in print order. The third branch takes the first
    // medication name that comes after VENTOLIN; BETADINE comes earlier, while ventolin is still
    // null, and so is not mistaken for the next row.
    const Item *ventolin = nullptr, *aviso = nullptr, *next = nullptr;
    for (const Item& i : p.items) {
        if (i.name == QLatin1String("QRMedi") && i.text.contains(QStringLiteral("VENTOLIN")))
            ventolin = &i;
        else if (i.name == QLatin1String("LavisoLin"))
            aviso = &i;
        else if (i.name == QLatin1String("QRMedi") && ventolin && !next)
            next = &i;
    }
    ASSERT_TRUE(ventolin && aviso && next);
    EXPECT_EQ(aviso->lines.size(), 2);
    EXPECT_GT(aviso->box.top(), ventolin->box.bottom() - 0.1);
    EXPECT_LE(aviso->box.bottom(), next->box.top() + 0.01);
    EXPECT_TRUE(p.find(QStringLiteral("ImgAviso")));
    for (const Item& i : p.items)
        EXPECT_TRUE(i.box.left() >= 0 && i.box.top() >= 0 && i.box.right() <= 210 && i.box.bottom() <= 297)
            << i.name.toStdString();
    // The delivery's summary has no lid label: no DataMatrix, no lists.
    EXPECT_FALSE(p.find(QStringLiteral("QRDataMatrix")));
    EXPECT_FALSE(p.find(QStringLiteral("LMedicamentos")));
}

// "LISTADO ETIQUETA RESUMEN" on paper: pharmacy and doctor print in the
// foot, and the logo of the header stays clear of the preparer and the
// validator.
TEST_F(LidTape, LidSummaryShowsPharmacyDoctorAndNamesClearOfTheLogo)
{
    // The context is built by hand instead of with h.context() so that setRows can be given the
    // names of the preparer and the validator, which the checks below look for on paper.
    LabelContext c(nullptr, h.settings, h.input());
    c.setRows(h.load, h.patient, QStringLiteral("Ana Perez Gomez"), QStringLiteral("Eva Ruiz Soler"));
    const LayoutOutcome o = ImprimirEtiquetaTapaRedonda(c, true, false);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("lid.pdf"));
    ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
    const auto words = pdfWords(pdf);
    const Page& p = o.document.pages.front();
    for (const char* n : {"QRFueraFarmacia", "QRFueraTelefono", "QRDentroFarmacia", "QRDentroTelefono", "lPreparadoPor",
                          "LValidadoPor"}) {
        // Each field is checked twice: the document must hold a text for it, and the PDF must show
        // that text inside the item's own box. The second check catches a text that is present in
        // the document but is cut off or lands elsewhere when drawn.
        const Item* it = p.find(QLatin1String(n));
        ASSERT_TRUE(it && !it->text.isEmpty()) << n;
        EXPECT_TRUE(textInBox(words, it->text, it->box)) << n;
    }
    const Item* logo = p.find(QStringLiteral("QRFueraLogo"));
    ASSERT_TRUE(logo);
    // All words read from the PDF are tested against the logo's box, not only the two names, so
    // any text that runs into the logo fails here.
    for (const PdfWord& w : words)
        EXPECT_FALSE(logo->box.intersects(w.mm)) << w.text.toStdString();
}

TEST_F(LidTape, LidLabelListsFollowCountryAndQuantitySwitch)
{
    // Each case sets both the country and the switch, so nothing carries over from the case
    // before. "3,5" and "100" are both three characters long, which is why the same 14 spaces lead
    // to the description in the first two cases.
    const struct {
        const char* name;
        const char* pais;
        int v16;
        std::string firstLine; // the ATENOLOL line of LMedicamentos, trimmed
        bool quantityVisible;
    } cases[] = {
        {"plain", "0", 0, "100 ATENOLOL 50MG" + std::string(14, ' ') + "COM                  (3,5) 1/2 LUNES", true},
        {"country 3 puts the total before the name", "3", 0,
         "3,5 ATENOLOL 50MG" + std::string(14, ' ') + "COM                  (3,5) 1/2 LUNES", true},
        {"iprintv16 hides quantities", "0", 1,
         "100 ATENOLOL 50MG" + std::string(14, ' ') + "COM                  1/2 LUNES", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        h.settings.Pais = QLatin1String(k.pais);
        h.settings.iprintv16 = k.v16;
        LabelContext c = h.context();
        const LayoutOutcome o = ImprimirEtiquetaTapaRedonda(c, false, true);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const Item* meds = itemNamed(o.document, "LMedicamentos");
        ASSERT_TRUE(meds);
        // Four lines match the four blistered rows of the lot list: two posology lines of ATENOLOL
        // and two lots of ZINC.
        EXPECT_EQ(meds->lines.size(), 4);
        // value(0) gives an empty string when no line matches, so a missing ATENOLOL line shows up
        // as a failed comparison and not as an access out of range.
        EXPECT_EQ(meds->lines.filter(QStringLiteral("ATENOLOL")).value(0).trimmed().toStdString(), k.firstLine);
        const Item* cant = itemNamed(o.document, "QRCantidad");
        ASSERT_TRUE(cant);
        // When quantities are switched off the item is still in the document, as the ASSERT above
        // requires, but it must leave no ink. Testing only for its presence would not notice a
        // quantity that still prints.
        EXPECT_EQ(printsInk(*cant), k.quantityVisible);
        EXPECT_TRUE(itemNamed(o.document, "QRDataMatrix"));
        EXPECT_EQ(itemNamed(o.document, "LOtros")->lines.size(), 2);
    }
}

TEST_F(LidTape, ManyMedicationsSpanPagesCountedOnEach)
{
    // Forty medications on top of the fixture's own are enough to make the summary run over one
    // page and to overfill the lid label's lists, so one load serves both halves of the test.
    for (int i = 0; i < 40; ++i)
        blisterLot(h, QString::number(500 + i), QStringLiteral("%1 MED %2").arg(500 + i).arg(i), 7,
                   QStringLiteral("1-0-0"), QStringLiteral("L"), QStringLiteral("01/2030"));
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaTapaRedonda(c, false, false);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const int n = int(o.document.pages.size());
    ASSERT_GT(n, 1);
    for (int p = 0; p < n; ++p)
        EXPECT_EQ(o.document.pages[size_t(p)].find(QStringLiteral("cPaginasC"))->text, pageOfPages(p + 1, n));
    // The lid label's lists would not fit: it is refused naming the lines.
    LabelContext c2 = h.context();
    const LayoutOutcome lid = ImprimirEtiquetaTapaRedonda(c2, false, true);
    EXPECT_FALSE(lid.ok);
    EXPECT_TRUE(lid.error.contains(QStringLiteral("MED 39"))) << lid.error.toStdString();
    // "MED 39" can be counted because no other name contains it; "MED 3" would also match MED 30
    // to MED 39. A count of one means the message names the line once.
    EXPECT_EQ(lid.error.count(QStringLiteral("MED 39")), 1);
}

TEST_F(LidTape, SquareLidPrintsTheIdentificationTwice)
{
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaTapaCuadrada(c, true);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const Page& p = o.document.pages.front();
    // The sheet is A4 landscape, 297 mm wide. The second copy of each field has the same name with
    // a "2" added and lies half a sheet to the right: 297 / 2 = 148.5 mm.
    EXPECT_EQ(p.sizeMm, QSizeF(297, 210));
    for (const char* n : {"QRFueraPaciente", "QRFueraBlister", "QRFueraInicio"}) {
        const Item* left = p.find(QLatin1String(n));
        const Item* right = p.find(QLatin1String(n) + QStringLiteral("2"));
        ASSERT_TRUE(left && right) << n;
        EXPECT_EQ(left->text, right->text);
        EXPECT_NEAR(right->box.left() - left->box.left(), 148.5, 0.01);
    }
    EXPECT_TRUE(p.find(QStringLiteral("QRDataMatrix")));
    h.settings.iPrintQR = 0;
    // A new context is built after the setting changes, as the other tests do, so the second
    // layout starts from the switched-off code.
    LabelContext c2 = h.context();
    EXPECT_FALSE(ImprimirEtiquetaTapaCuadrada(c2, true).document.pages.front().find(QStringLiteral("QRDataMatrix")));
}

// Uses the fixture's load to check the whole roll: the page counter on the first and last label,
// the order of the groups, the merged quantities and a single DataMatrix for the roll, not one per
// label.
TEST_F(LidTape, TapeRollCountsItsLabelsAndMergesQuantities)
{
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaCinta(c, true);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_TRUE(o.preview);
    const int n = int(o.document.pages.size());
    ASSERT_GE(n, 3);
    for (const Page& p : o.document.pages)
        EXPECT_EQ(p.sizeMm, QSizeF(72, 36));
    const QStringList counters = textsNamed(o.document, "cPaginasC");
    EXPECT_EQ(counters.front(), pageOfPages(1, n));
    EXPECT_EQ(counters.back(), pageOfPages(n, n));
    // Outside first (name, description, posology only), then blistered.
    EXPECT_EQ(
        textsNamed(o.document, "QRLTipo"),
        (QStringList{QStringLiteral("NO EMBLISTADO"), QStringLiteral("NO EMBLISTADO"), QStringLiteral("EMBLISTADO"),
                     QStringLiteral("EMBLISTADO"), QStringLiteral("EMBLISTADO"), QStringLiteral("EMBLISTADO")}));
    EXPECT_EQ(textsNamed(o.document, "QRCantidad").join(u','), QStringLiteral("3,5,3,5,10,4"));
    // Entries 0 and 1 are the two medications outside the blister, so entry 2 is the first
    // blistered one. Its "(1/2) " prefix must be gone here as well.
    EXPECT_EQ(textsNamed(o.document, "QRMedi").at(2), QStringLiteral("100 ATENOLOL 50MG"));
    // Every item stays on its label.
    for (const Page& p : o.document.pages)
        for (const Item& i : p.items)
            EXPECT_TRUE(QRectF(QPointF(0, 0), p.sizeMm).adjusted(-0.01, -0.01, 0.01, 0.01).contains(i.box))
                << i.name.toStdString();
    EXPECT_EQ(textsNamed(o.document, "QRDataMatrix").size(), 1);
    EXPECT_EQ(textsNamed(o.document, "QRSem").front(), c.weekCode(QStringLiteral("/")));

    h.settings.iPrintQR = 0;
    LabelContext c2 = h.context();
    EXPECT_TRUE(textsNamed(ImprimirEtiquetaCinta(c2, true).document, "QRDataMatrix").isEmpty());
}

// A long catalogue name on the tape goes on below in the name's own type,
// its band growing, and never prints over the description under it.
TEST(TapeLongName, WrapsInItsTypeAndPushesTheRestOfItsPlaceDown)
{
    HandLoad h;
    const QString longName = QStringLiteral(
        "712345 METFORMINA/SITAGLIPTINA STADA 50 MG/1000 MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG");
    blisterLot(h, QStringLiteral("712345"), longName, 14, QStringLiteral("1-0-1"), QStringLiteral("L7"),
               QStringLiteral("05/2028"));
    blisterLot(h, QStringLiteral("200"), QStringLiteral("200 ZINC 10MG"), 7, QStringLiteral("1-0-0"),
               QStringLiteral("L1"), QStringLiteral("05/2028"));
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaCinta(c, false);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const Item* name = nullptr;
    const Item* desc = nullptr;
    size_t page = 0;
    // A name that needed more than one line is recognised by its item being a memo. The outer loop
    // stops at the page where it is found, and the description is taken from that same page so
    // that the two positions can be compared.
    for (size_t p = 0; p < o.document.pages.size() && !name; ++p)
        for (const Item& i : o.document.pages[p].items)
            if (i.name == QLatin1String("QRMedi") && i.kind == ItemKind::Memo) {
                name = &i;
                page = p;
                desc = o.document.pages[p].find(QStringLiteral("QRDesc"));
            }
    ASSERT_NE(name, nullptr) << "the long name on more than one line";
    EXPECT_EQ(name->font.points, 7.0) << "set smaller than the tape's type";
    EXPECT_TRUE(memoFits(*name));
    ASSERT_NE(desc, nullptr);
    // The bottom of the text is worked out from the number of lines, because the box may be taller
    // than what is printed in it. The check that follows lets it reach a quarter of a line into
    // the description's box, plus 0.01 mm for rounding.
    const double lastLineBottom = name->box.top() + memoLineHeightMm(name->font) * double(name->lines.size());
    EXPECT_LE(lastLineBottom, desc->box.top() + memoLineHeightMm(desc->font) * 0.25 + 0.01)
        << "the name's last line runs into the description";

    // On paper: every word of the name, in its type, and its last line as
    // clear of the description as a one-line name is.
    const auto measure = [](const Document& doc, size_t pageIndex, const QStringList& nameWords, QStringList* seen) {
        // Writes only the chosen page to a PDF and returns how far, in mm, the name's lowest word
        // reaches past the top of the description: positive is overlap, negative is a gap. If no
        // word of the name is found the result is hugely negative and would pass any upper limit,
        // so callers must also check the words collected in seen.
        QTemporaryDir dir;
        Document one;
        one.pages.push_back(doc.pages[pageIndex]);
        const QString pdf = dir.filePath(QStringLiteral("tape.pdf"));
        EXPECT_TRUE(writePdf(one, pdf, nullptr));
        double nameTop = 1e9, nameBottom = 0, descTop = 1e9;
        const std::vector<PdfWord> words = pdfWords(pdf);
        for (const PdfWord& w : words)
            if (nameWords.contains(w.text)) {
                *seen << w.text;
                nameTop = std::min(nameTop, w.mm.top());
                nameBottom = std::max(nameBottom, w.mm.bottom());
                // 7 pt is 7 x 25.4 / 72 = 2.47 mm; the limit of 2.3 mm leaves room for word boxes
                // slightly smaller than the type.
                EXPECT_GE(w.mm.height(), 2.3) << w.text.toStdString() << " set smaller than 7 pt";
            }
        // This needs a second pass because nameTop is final only after all words of the name have
        // been seen. A COM above the name belongs to something else on the label and is skipped.
        for (const PdfWord& w : words)
            if (w.text == QStringLiteral("COM") && w.mm.top() > nameTop)
                descTop = std::min(descTop, w.mm.top());
        return nameBottom - descTop;
    };
    QStringList seen;
    const double overlap = measure(o.document, page, longName.split(u' '), &seen);
    // Requires every word of the name once and in reading order, which also proves that the
    // overlap was measured on real words.
    EXPECT_EQ(seen.join(u' '), longName);
    HandLoad shortName;
    blisterLot(shortName, QStringLiteral("200"), QStringLiteral("200 ZINC 10MG"), 7, QStringLiteral("1-0-0"),
               QStringLiteral("L1"), QStringLiteral("05/2028"));
    LabelContext c2 = shortName.context();
    const LayoutOutcome designed = ImprimirEtiquetaCinta(c2, false);
    ASSERT_TRUE(designed.ok);
    QStringList zinc;
    // With a single medication its label is at page index 1, not 0. The check that two words were
    // found fails if that ever changes.
    const double designedOverlap = measure(designed.document, 1, {QStringLiteral("ZINC"), QStringLiteral("10MG")},
                                           &zinc);
    ASSERT_EQ(zinc.size(), 2);
    // The limit is not a fixed distance but what a one-line name shows when measured in the same
    // way, plus 0.05 mm. Word boxes may touch slightly even in the normal design, and this
    // comparison cancels that out.
    EXPECT_LE(overlap, designedOverlap + 0.05) << "the name's last line runs into the description";
}

TEST_F(LidTape, CodesOfTheLidAndTheTapeDecode)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        std::function<LayoutOutcome(LabelContext&)> layout;
        int page; // 0: the last
    } cases[] = {
        {"round lid", [](LabelContext& c) { return ImprimirEtiquetaTapaRedonda(c, false, true); }, 1},
        {"tape", [](LabelContext& c) { return ImprimirEtiquetaCinta(c, false); }, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LabelContext c = h.context();
        // The expected code is read from the same context that is laid out, so the test compares
        // what was printed with what that context says and not with a fixed string.
        const QString expected = c.blisterCode().codigo;
        LayoutOutcome o = k.layout(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        // Works on a copy of the page, so removing items and shrinking the sheet leave the
        // layout's own document as it was.
        Document one;
        one.pages.push_back(k.page == 0 ? o.document.pages.back() : o.document.pages.front());
        // The DataMatrix alone, as the scanner sees it on the label.
        Page& p = one.pages.front();
        std::erase_if(p.items, [](const Item& i) { return i.name != QLatin1String("QRDataMatrix"); });
        ASSERT_EQ(p.items.size(), 1u);
        // Moves the symbol without resizing it, so it is decoded at its printed size. Together
        // with the 30 mm page this leaves blank margin around it, which a DataMatrix reader needs,
        // and room for a symbol of up to 25 mm.
        p.items.front().box.moveTopLeft(QPointF(5, 5));
        p.sizeMm = QSizeF(30, 30);
        const QString pdf = dir.filePath(QString::fromUtf8(k.name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(writePdf(one, pdf, nullptr));
        const QString png = pdfPagePng(pdf, dir, 600);
        QFile::copy(png, QStringLiteral("/tmp/i43/dm-") + QString::fromUtf8(k.name) + QStringLiteral(".png"));
        EXPECT_EQ(dmtxText(png), expected);
    }
}

// The DataMatrix's digits under it print in a type read at arm's length
// (5 pt at least), wrapped to the code's column, every digit on paper.
TEST_F(LidTape, TheTapeCodesDigitsPrintAtFivePointsOrMore)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        std::function<LayoutOutcome(LabelContext&)> layout;
    } cases[] = {
        {"tape", [](LabelContext& c) { return ImprimirEtiquetaCinta(c, false); }},
        {"applicator", [](LabelContext& c) { return ImprimirEtiquetaCintaApli(c, false, 0); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LabelContext c = h.context();
        const QString code = c.blisterCode().codigo;
        ASSERT_GE(code.size(), 16);
        const LayoutOutcome o = k.layout(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const QString pdf = dir.filePath(QString::fromUtf8(k.name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const int pages = int(o.document.pages.size());
        QString digits;
        for (int page = 1; page <= pages; ++page)
            for (const PdfWord& w : pdfWords(pdf, page))
                if (w.text.size() >= 4 && code.contains(w.text)) {
                    // Pieces of the wrapped code are recognised as words of four or more
                    // characters that occur in it, and are joined in page order. The final
                    // comparison therefore fails if a piece is missing, repeated or out of order,
                    // and also if a wrap leaves a piece shorter than four characters or an
                    // unrelated word happens to match.
                    digits += w.text;
                    // 5 pt is 1.76 mm; a word's box is about its type's size.
                    EXPECT_GE(w.mm.height(), 1.65) << w.text.toStdString() << " set smaller than 5 pt";
                }
        EXPECT_EQ(digits, code);
    }
}

TEST(Applicator, PackingOfTheSheet)
{
    // Rows of two places (a long rule) from row `twoFrom` on.
    const auto places = [](int twoFrom) { return [twoFrom](int fila, int) { return fila >= twoFrom ? 2 : 1; }; };
    const struct {
        const char* name;
        int filas, usadas;
        int labels; // medication labels
        // The row index held by each of the four places of the last label. A place is -1 when it
        // is empty or when it continues the two-place row before it: {0, -1, 1, -1} is two long
        // rows side by side.
        std::vector<int> lastPlaces;
        // Gives the number of places a row takes. Left empty, each row takes one, so nine rows
        // need three labels (4 + 4 + 1) and the last holds only row 8.
        std::function<int(int, int)> sitios;
    } cases[] = {
        {"nine rows", 9, 0, 3, {8, -1, -1, -1}, {}},
        {"two rows", 2, 0, 1, {0, 1, -1, -1}, {}},
        {"position 6", 4, 5, 1, {0, 1, 2, 3}, {}},
        // Rows 0 to 2 one place, 3 and 4 two: row 3 does not fit in the
        // last place of the first label and goes whole to the next.
        {"long rows go whole to the next label", 5, 0, 2, {3, -1, 4, -1}, places(3)},
        {"two long rows share a label", 2, 0, 1, {0, -1, 1, -1}, places(0)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<AplicadorEtiqueta> e = etiquetasAplicador(k.filas, k.usadas, k.sitios);
        // Used positions count as entries at the front of the result: with 5 used and four rows
        // there are 5 + 1 = 6 entries, and the five leading ones have cab -1.
        ASSERT_EQ(int(e.size()), k.usadas + k.labels);
        for (int i = 0; i < k.usadas; ++i)
            EXPECT_EQ(e[size_t(i)].cab, -1);
        EXPECT_EQ(e.back().cab, 0);
        EXPECT_EQ(std::vector<int>(e.back().sitios.begin(), e.back().sitios.end()), k.lastPlaces);
    }
}

// A long name and a rule that differs on all seven days: the tape and the
// applicator print every word of them in a type read at arm's length (5 pt
// or more), going on to further lines as the long name already did, and
// no word over another.
TEST(TapeLongRule, PrintsWholeAtFivePointsOrMoreOnFurtherLines)
{
    const QString rule = QStringLiteral("1/2-1/4-1/2-1/4 LUN; 1 1/2-1/4-1-1/2 MAR; 1-1/2-1/2-1/4 MIE; "
                                        "1/4-1-1/2-1 1/2 JUE; 2-0,5-0,25-1 VIE; 1-0-0,5-0,25 SAB; 0,5-1-0-1 DOM");
    // Guards the test data: if someone shortened the rule, it might fit without wrapping and the
    // test would no longer show anything.
    ASSERT_GE(rule.size(), 125);
    const QString longName = QStringLiteral(
        "712345 METFORMINA/SITAGLIPTINA STADA 50 MG/1000 MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG");
    QTemporaryDir dir;
    const struct {
        const char* name;
        std::function<LayoutOutcome(LabelContext&)> layout;
    } cases[] = {
        {"tape", [](LabelContext& c) { return ImprimirEtiquetaCinta(c, false); }},
        {"applicator", [](LabelContext& c) { return ImprimirEtiquetaCintaApli(c, false, 0); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        HandLoad h;
        // The same long name and rule go in once as a blistered row and once outside the blister,
        // with short rows between them. That is why each word is expected at least twice at the
        // end.
        blisterLot(h, QStringLiteral("712345"), longName, 14, rule, QStringLiteral("L7"), QStringLiteral("05/2028"));
        for (int i = 0; i < 4; ++i)
            blisterLot(h, QString::number(200 + i), QStringLiteral("%1 ZINC %2 MG").arg(200 + i).arg(10 + i), 7,
                       QStringLiteral("1-0-0"), QStringLiteral("L1"), QStringLiteral("05/2028"));
        h.outside(QStringLiteral("300"), longName, rule);
        LabelContext c = h.context();
        const LayoutOutcome o = k.layout(c);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const QString pdf = dir.filePath(QString::fromUtf8(k.name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        QStringList all;
        for (int page = 1; page <= int(o.document.pages.size()); ++page) {
            const std::vector<PdfWord> words = pdfWords(pdf, page);
            for (const PdfWord& w : words) {
                all << w.text;
                // 5 pt is 1.76 mm; a word's box is about its type's size.
                EXPECT_GE(w.mm.height(), 1.65) << w.text.toStdString() << " set smaller than 5 pt";
                // Compares each word with all others on its page. Boxes of neighbouring words and
                // lines may touch, so only a shared area wider than 0.3 mm and higher than 0.6 mm
                // counts. Both loops take references into the same vector, which is what lets the
                // address comparison skip the word itself.
                for (const PdfWord& o2 : words) {
                    const QRectF both = w.mm.intersected(o2.mm);
                    if (&o2 != &w && both.width() > 0.3 && both.height() > 0.6)
                        ADD_FAILURE() << w.text.toStdString() << " printed over " << o2.text.toStdString()
                                      << " on page " << page;
                }
            }
        }
        // Words are compared whole, punctuation included, so "LUN;" must appear exactly so. A word
        // broken in the middle to fit a line counts as missing.
        for (const QString& word : (rule + u' ' + longName).split(u' '))
            EXPECT_GE(all.count(word), 2) << word.toStdString() << " is not printed for both medications";
    }
}

// A medication whose lines a whole tape label cannot hold is refused by
// its name, which the pharmacist can act on, not by its place in the list.
TEST(TapeLongRule, ARowNoLabelCanHoldIsRefusedByItsMedication)
{
    const QString rule = QStringLiteral("1/2-1/4-1/2-1/4 LUN; 1 1/2-1/4-1-1/2 MAR; 1-1/2-1/2-1/4 MIE; "
                                        "1/4-1-1/2-1 1/2 JUE; 2-0,5-0,25-1 VIE; 1-0-0,5-0,25 SAB; 0,5-1-0-1 DOM");
    const QString longName = QStringLiteral(
        "712345 METFORMINA/SITAGLIPTINA STADA 50 MG/1000 MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG");
    HandLoad h;
    blisterLot(h, QStringLiteral("200"), QStringLiteral("200 ZINC 10 MG"), 7, QStringLiteral("1-0-0"),
               QStringLiteral("L1"), QStringLiteral("05/2028"));
    // Joins the rule four times, giving more than 500 characters for one medication. The ZINC row
    // before it is short, so the refusal has to pick the right one of two.
    h.outside(QStringLiteral("712345"), longName, QStringList(4, rule).join(QStringLiteral("; ")));
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaCinta(c, false);
    ASSERT_FALSE(o.ok);
    EXPECT_TRUE(o.error.contains(QStringLiteral("METFORMINA/SITAGLIPTINA"))) << o.error.toStdString();
    EXPECT_FALSE(o.error.contains(QStringLiteral("detail"))) << o.error.toStdString();
}

TEST_F(LidTape, ApplicatorPlacesThePatientLabelAtTheFirstFreePosition)
{
    // The sheet: three columns of 70 mm, four rows of 67.47 mm from 13 mm.
    const auto position = [](const Item& i) {
        // Turns an item's top left corner into its position on the sheet, counted down each column
        // from 1. An item in the second column and second row gives 1 * 4 + 1 + 1 = 6.
        const int col = int(i.box.left() / 70.0);
        const int row = int((i.box.top() - 13.0) / 67.47);
        return col * 4 + row + 1;
    };
    const struct {
        const char* name;
        int usadas;
        // Rows added to the fixture's six. With 38 there are 44 rows, or 11 labels of four; one
        // used position and the patient label leave ten free on the first sheet, so the eleventh
        // goes to position 1 of the second.
        int extraRows;
        int patientPosition;
        int pages;
        std::vector<int> firstLabels; // positions of the first medication labels
    } cases[] = {
        {"position 1", 0, 0, 1, 1, {2, 3}},
        {"position 6", 5, 0, 6, 1, {7, 8}},
        {"eleventh label on a second sheet", 1, 38, 2, 2, {3, 4}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Extra rows go into a copy, so each case starts from the fixture's own six rows.
        HandLoad load = h;
        for (int i = 0; i < k.extraRows; ++i)
            blisterLot(load, QString::number(600 + i), QStringLiteral("%1 EXTRA %2").arg(600 + i).arg(i), 7,
                       QStringLiteral("1"), QStringLiteral("L"), QStringLiteral("01/2030"));
        LabelContext c = load.context();
        const LayoutOutcome o = ImprimirEtiquetaCintaApli(c, true, k.usadas);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        ASSERT_EQ(int(o.document.pages.size()), k.pages);
        const Item* patient = itemNamed(o.document, "QRFueraPaciente");
        ASSERT_TRUE(patient);
        EXPECT_EQ(position(*patient), k.patientPosition);
        std::vector<int> labels;
        std::vector<std::pair<size_t, int>> all;
        for (size_t pg = 0; pg < o.document.pages.size(); ++pg)
            for (const Item& i : o.document.pages[pg].items)
                if (i.name == QLatin1String("Pagn"))
                    all.emplace_back(pg, position(i));
        for (size_t i = 0; i < k.firstLabels.size(); ++i)
            labels.push_back(all.at(i).second);
        EXPECT_EQ(labels, k.firstLabels);
        // Each medication label has one Pagn item, and the patient label, numbered through Pag1,
        // adds the one more. Used positions are not counted: with 5 used and two medication labels
        // the total is still 3.
        const int total = int(all.size()) + 1;
        EXPECT_EQ(itemNamed(o.document, "Pag1")->text, pageOfPages(1, total).replace(u' ', u' '));
        EXPECT_EQ(textsNamed(o.document, "Pagn").back(), pageOfPages(total, total));
        if (k.pages == 2) {
            // Ten medication labels after the patient label fill the sheet.
            EXPECT_EQ(all.back().first, 1u);
            EXPECT_EQ(all.back().second, 1);
        }
    }
}

TEST_F(LidTape, NineRowsMakeLabelsNumberedOneToFour)
{
    // Three more rows bring the list to nine, which fill three medication labels as 4 + 4 + 1.
    // With the patient label in front the numbering runs to 4.
    for (int i = 0; i < 3; ++i)
        blisterLot(h, QString::number(700 + i), QStringLiteral("%1 MAS %2").arg(700 + i).arg(i), 7, QStringLiteral("1"),
                   QStringLiteral("L"), QStringLiteral("01/2030"));
    LabelContext c = h.context();
    const LayoutOutcome o = ImprimirEtiquetaCintaApli(c, true, 0);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_EQ(itemNamed(o.document, "Pag1")->text, QStringLiteral("1 / 4"));
    EXPECT_EQ(textsNamed(o.document, "Pagn"),
              (QStringList{QStringLiteral("2 / 4"), QStringLiteral("3 / 4"), QStringLiteral("4 / 4")}));
    // The last label has one medication; its empty places print nothing.
    EXPECT_EQ(textsNamed(o.document, "QRMedi").size() + textsNamed(o.document, "QRMedi2").size()
                  + textsNamed(o.document, "QRMedi3").size() + textsNamed(o.document, "QRMedi4").size(),
              9);
    // Only the two full labels use their second place; the last one, with a single medication,
    // must not print a type there.
    EXPECT_EQ(textsNamed(o.document, "QRLTipo2").size(), 2);
}

TEST_F(LidTape, APatientNotFoundRefusesEachLayoutNamingTheLoad)
{
    h.patient.clear();
    const std::function<LayoutOutcome(LabelContext&)> layouts[] = {
        [](LabelContext& c) { return ImprimirEtiquetaTapaRedonda(c, true, true); },
        [](LabelContext& c) { return ImprimirEtiquetaTapaCuadrada(c, true); },
        [](LabelContext& c) { return ImprimirEtiquetaCinta(c, true); },
        [](LabelContext& c) { return ImprimirEtiquetaCintaApli(c, true, 0); },
    };
    for (const auto& layout : layouts) {
        // Every layout gets its own context, so a refusal by one cannot affect the next. The
        // message must contain the load's number, so the user can tell which load failed.
        LabelContext c = h.context();
        const LayoutOutcome o = layout(c);
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.error.contains(QStringLiteral("41"))) << o.error.toStdString();
    }
}

TEST(LidTapeSample, TestPrintsShowSampleTexts)
{
    HandLoad h;
    // The load has no rows, and true asks for a test print, so the texts come from samples. The
    // same context serves all three layouts in turn, which means that none of them may leave it
    // unusable for the next.
    LabelContext c = h.context(true);
    const LayoutOutcome lid = ImprimirEtiquetaTapaRedonda(c, true, true);
    ASSERT_TRUE(lid.ok) << lid.error.toStdString();
    EXPECT_EQ(itemNamed(lid.document, "QRFueraPaciente")->text, QStringLiteral("NOMBRE DEL PACIENTE"));
    const LayoutOutcome tape = ImprimirEtiquetaCinta(c, true);
    ASSERT_TRUE(tape.ok) << tape.error.toStdString();
    EXPECT_EQ(tape.document.pages.front().sizeMm, QSizeF(72, 36));
    const LayoutOutcome apli = ImprimirEtiquetaCintaApli(c, true, 3);
    ASSERT_TRUE(apli.ok) << apli.error.toStdString();
    // In a test print the applicator sheet carries no patient label, unlike the lid above, which
    // shows a sample name in the same field.
    EXPECT_TRUE(textsNamed(apli.document, "QRFueraPaciente").isEmpty());
}

} // namespace
} // namespace qorv::labels::test
