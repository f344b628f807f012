// Designed labels printed with the data of a saved load: the data fields,
// the lists, each kind of element on paper in both orientations, and the
// dispatch of a patient's designed template.
#include "LabelFixture.h"
#include "PdfTools.h"

#include "data/LoadSaveTestSupport.h"
#include "labels/LabelDesign.h"
#include "labels/LabelDispatch.h"
#include "labels/LabelText.h"
#include "labels/Render.h"

#include <QTemporaryDir>

namespace qorv::labels {
namespace {

// Prints designed labels and checks them at three depths: the text of fields and lists, the items
// of the laid-out page, and the words and QR codes read back from the PDF. The DesignedLabel tests
// save a load in the database and mostly print through LabelDispatcher, which also writes the
// audit row. The list tests fill a HandLoad and call the layout directly, some of them then
// fitting the pages to a printer's margins. Designs are measured in pixels of 1/96 inch, which
// this factor turns into millimetres: 96 pixels are 25.4 mm.
constexpr double kDesignPx = 25.4 / 96.0;

// Each test gets a patient, a saved load of three medications and an output that writes PDF files
// into a folder of its own. Tests change settings first and then ask for a dispatcher.
class DesignedLabel : public qorv::test::LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        // NOMBREET is what the patient's name field prints for this patient. The patient of the
        // data field test has none, and there the field gives the name itself.
        pac = paciente({{QStringLiteral("NOMBREET"), QStringLiteral("Maria L.")}, {QStringLiteral("IConInven"), 1}});
        TRecarga r;
        dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
        dosis(r, 200, lineaSpd(pac, 200, 1), celdas(1));
        // Differs from the two before it in the last argument, false. The medication list is
        // expected to show two lines, so this one is not among them.
        dosis(r, 300, lineaSpd(pac, 300, 1), celdas(1), Fraction::whole(), false);
        carga = guardar(r);
        settings.ofNombre = QStringLiteral("FARMACIA CENTRAL");
        settings.EtiPrinter = QStringLiteral("labels");
        out = std::make_unique<PdfOutput>(pdfDir.path());
    }

    // Makes a new dispatcher with a copy of the settings as they are at the call, so a change made
    // by a test counts from the next call on. Its warnings are gathered in the fixture's list.
    LabelDispatcher dispatcher()
    {
        LabelDispatcher d(*dm, *out, DispatchHooks{[this](const QString& m) { warnings << m; }, {}});
        d.setSettings(settings);
        return d;
    }
    // Counts the audit rows of label prints. A print that succeeds adds one, and a refused or
    // failed one must add none.
    int lopdRows()
    {
        return valor(
                   QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'"))
            .toInt();
    }

    // One element of each kind; the QR code large enough to scan.
    LabelDesign everyKind(int orientation)
    {
        // Returns the design after saving it, so its id is filled in and can be given to the
        // dispatcher. The orientation is part of the code, which keeps the two designs of one test
        // apart.
        LabelDesign d;
        d.code = QStringLiteral("ETQ%1").arg(orientation);
        d.description = QStringLiteral("Prueba");
        d.orientation = orientation;
        DesignElement lit = newElement(ElementKind::Literal, QStringLiteral("LI_1"), 20, 10, 300, 24);
        lit.lit = QStringLiteral("CONSERVAR EN LUGAR SECO");
        lit.font = 12;
        DesignElement name = newElement(ElementKind::DataField, QStringLiteral("DB_3"), 20, 50, 300, 24);
        // The number of a data field is its index in the list of fields: 26 is the patient's name,
        // as the test of the 31 fields shows.
        name.dbField = QStringLiteral("26");
        name.bold = true;
        // Alignment "1" comes out as right-aligned on the page.
        name.alignment = QStringLiteral("1");
        DesignElement list = newElement(ElementKind::MedicationList, QStringLiteral("LS_5"), 20, 100, 500, 40);
        // List 0 holds the medications of the blister, 1 those kept outside it and 2 the lots.
        list.dbField = QStringLiteral("0");
        DesignElement qr = newElement(ElementKind::Picture, QStringLiteral("LO_7"), 20, 250, 160, 160);
        // For a picture, 5 stands for the QR code, while 3 takes a picture file named in otros.
        qr.dbField = QStringLiteral("5");
        DesignElement box = newElement(ElementKind::Shape, QStringLiteral("DI_9"), 10, 5, 400, 80);
        // For a shape, 2 is the rectangle.
        box.dbField = QStringLiteral("2");
        d.elements = {lit, name, list, qr, box};
        GuardarDisenoEtiqueta(dm->mainDb(), d);
        return d;
    }

    int pac = 0;
    int carga = 0;
    LabelSettings settings;
    QTemporaryDir pdfDir;
    // Declared after pdfDir, so it is destroyed first, while the folder with its files still
    // exists.
    std::unique_ptr<PdfOutput> out;
    QStringList warnings;
};

TEST_F(DesignedLabel, TheThirtyOneDataFields)
{
    const int validator = addUser(QStringLiteral("Luis Gomez"), QStringLiteral("luis"), 1);
    // The patient's category is stored as the number 7. Field 20 prints the description found
    // under that number here.
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 7},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")}});
    const int p = addPatient(QStringLiteral("Jose Ruiz"),
                             {{QStringLiteral("ContactoDireccion"), QStringLiteral("C/ Luna 2")},
                              {QStringLiteral("ContactoEmail"), QStringLiteral("hija@example.org")},
                              {QStringLiteral("ContactoNombre"), QStringLiteral("Ana Ruiz")},
                              {QStringLiteral("ContactoTelefono"), QStringLiteral("600111222")},
                              {QStringLiteral("MedicoDireccion"), QStringLiteral("Centro de salud")},
                              {QStringLiteral("MedicoEmail"), QStringLiteral("gil@example.org")},
                              {QStringLiteral("MedicoNombre"), QStringLiteral("Dr. Gil")},
                              {QStringLiteral("MedicoTelefono"), QStringLiteral("912345678")},
                              {QStringLiteral("CodCategoria"), 7},
                              {QStringLiteral("Direccion"), QStringLiteral("C/ Sol 1")},
                              {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                              {QStringLiteral("Email"), QStringLiteral("jose@example.org")},
                              {QStringLiteral("FechaNacimiento"), QDate(1940, 5, 6)},
                              {QStringLiteral("refPACIENTE"), QStringLiteral("P-99")},
                              {QStringLiteral("NSS"), QStringLiteral("280011")},
                              {QStringLiteral("TISS"), QStringLiteral("TS-1")},
                              {QStringLiteral("Telefono"), QStringLiteral("910000001")}});
    // This user is already in the database of the fixture. The id is looked up so that field 5 can
    // print the name of who prepared the load.
    const int preparer = valor(QStringLiteral("SELECT idUsuario FROM Usuario WHERE Nombre = 'Ana Perez'")).toInt();
    const int load = addLoad(p,
                             {{QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, 1), QTime(9, 30))},
                              {QStringLiteral("FechaValidado"), QDate(2024, 3, 2)},
                              {QStringLiteral("refRecarga"), 12},
                              {QStringLiteral("idUsuario"), preparer},
                              {QStringLiteral("IdValidador"), validator},
                              {QStringLiteral("ComentP"), QStringLiteral("Tomar con agua")}});
    settings.ofDireccion = QStringLiteral("C/ Mayor 1");
    settings.ofEmail = QStringLiteral("farmacia@example.org");
    settings.ofTelefono = QStringLiteral("910000000");
    settings.ofTitular = QStringLiteral("Carmen Diaz");
    LabelInput in;
    in.idPaciente = p;
    in.idRecarga = load;
    LabelContext ctx(dm.get(), settings, in);
    // The place of a text in this table is the number that designs store in dbField. Changing the
    // order of the fields would make stored designs print other data, and this table would show
    // it. Field 2 keeps the time of day, while the validation date in field 3 has none.
    const char* expected[31] = {
        "10/03/2024",
        "04/03/2024",
        "01/03/2024 09:30:00",
        "02/03/2024",
        "12",
        "Ana Perez",
        "Luis Gomez",
        "C/ Luna 2",
        "hija@example.org",
        "Ana Ruiz",
        "600111222",
        "C/ Mayor 1",
        "farmacia@example.org",
        "FARMACIA CENTRAL",
        "910000000",
        "Carmen Diaz",
        "Centro de salud",
        "gil@example.org",
        "Dr. Gil",
        "912345678",
        "RESIDENCIA SOL",
        "C/ Sol 1",
        "12345678Z",
        "jose@example.org",
        "06/05/1940",
        "P-99",
        "Jose Ruiz",
        "280011",
        "TS-1",
        "910000001",
        "Tomar con agua",
    };
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(designFieldText(ctx, i), QString::fromUtf8(expected[i]))
            << "field " << i << " " << dataFieldEntries()[i].toStdString();
    // The indexes just outside the range 0 to 30 give an empty text instead of failing.
    EXPECT_EQ(designFieldText(ctx, -1), QString());
    EXPECT_EQ(designFieldText(ctx, 31), QString());
}

TEST(DesignedLabelLists, OneLinePerMedicationAndPosologyLine)
{
    test::HandLoad h;
    h.blister(QStringLiteral("111"), QStringLiteral("(1/2) ENALAPRIL 111"), 2, QStringLiteral("1-0-1-0"));
    h.blister(QStringLiteral("111"), QStringLiteral("(1/2) ENALAPRIL 111"), 1.5, QStringLiteral("1-0-1-0\n0-0-0-1"));
    h.blister(QStringLiteral("222"), QStringLiteral("SINTROM"), 1, QStringLiteral("0-1-0-0"));
    h.outside(QStringLiteral("333"), QStringLiteral("VENTOLIN 333"), QStringLiteral("SI PRECISA"));
    // The "@" in the lot and in its date is expected as "-" on the label.
    h.lot(QStringLiteral("111"), QStringLiteral("(1/2) ENALAPRIL"), QStringLiteral("L@1"), QStringLiteral("2026-01@"));
    LabelContext ctx = h.context();
    const QStringList med = designListLines(ctx, 0, false);
    ASSERT_EQ(med.size(), 3);
    // Across the page the name has 28 characters, the description 19 and the posology 19, with 3
    // and 2 blanks between them. The "(1/2)" before the name is taken out and the code stays in.
    EXPECT_EQ(med[0],
              cutPad(QStringLiteral("ENALAPRIL 111"), 28) + QStringLiteral("   ")
                  + cutPad(QStringLiteral("COM BLANCA"), 19) + QStringLiteral("  ")
                  + cutPad(QStringLiteral("1-0-1-0"), 19));
    EXPECT_TRUE(med[1].endsWith(cutPad(QStringLiteral("0-0-0-1"), 19)));
    EXPECT_TRUE(med[2].startsWith(QStringLiteral("SINTROM ")));
    // In portrait the name column grows from 28 to 65, so the description starts at 68 instead of
    // 31.
    EXPECT_EQ(designListLines(ctx, 0, true)[0].indexOf(QStringLiteral("COM BLANCA")), 65 + 3);
    const QStringList otros = designListLines(ctx, 1, false);
    ASSERT_EQ(otros.size(), 1);
    // The list of medications outside the blister keeps the first two columns but has 4 blanks
    // before a posology of 30 characters.
    EXPECT_EQ(otros[0],
              cutPad(QStringLiteral("VENTOLIN 333"), 28) + QStringLiteral("   ")
                  + cutPad(QStringLiteral("INHALADOR"), 19) + QStringLiteral("    ")
                  + cutPad(QStringLiteral("SI PRECISA"), 30));
    const QStringList lots = designListLines(ctx, 2, false);
    ASSERT_EQ(lots.size(), 1);
    // In the lots list the columns are 50 for the name and 30 for the lot, with 10 and 6 blanks
    // after them, and the date closes the line.
    EXPECT_EQ(lots[0],
              cutPad(QStringLiteral("ENALAPRIL"), 50) + QString(10, u' ') + cutPad(QStringLiteral("L-1"), 30)
                  + QString(6, u' ') + QStringLiteral("2026-01-"));
    // A list number that does not exist gives no lines.
    EXPECT_TRUE(designListLines(ctx, 3, false).isEmpty());

    // Country 3: the summed quantity before the name, codes taken out.
    ctx.settings().Pais = QStringLiteral("3");
    const QStringList pt = designListLines(ctx, 0, false);
    // The quantities of the two rows of code 111 are added, 2 + 1.5 = 3.5, and written with a
    // decimal comma.
    EXPECT_TRUE(pt[0].startsWith(QStringLiteral("3,5 ENALAPRIL "))) << pt[0].toStdString();
    EXPECT_FALSE(designListLines(ctx, 1, false)[0].contains(QStringLiteral("333")));
    // The lots list only when the preferences ask for it.
    ctx.settings().iDatMedOb = 0;
    EXPECT_TRUE(designListLines(ctx, 2, false).isEmpty());
}

// A name longer than its column goes on under it, in every list and both
// orientations: cut at the column it would lose its strength.
TEST(DesignedLabelLists, ALongNameGoesOnUnderItsColumnWhole)
{
    // The name has 40 characters. A cut at 28 would end inside EFERVESCENTE and lose the strength
    // "1 G". For the lots, whose column is 50 wide, 26 more characters make it 66.
    const QString name = QStringLiteral("PARACETAMOL KERN PHARMA EFERVESCENTE 1 G");
    test::HandLoad h;
    h.blister(QStringLiteral("111"), name, 7, QStringLiteral("1-0-0-0"));
    h.outside(QStringLiteral("222"), name, QStringLiteral("SI PRECISA"));
    h.lot(QStringLiteral("111"), name + QStringLiteral(" SOBRES PARA SOLUCION ORAL"), QStringLiteral("L1"),
          QStringLiteral("2026-01"));
    LabelContext ctx = h.context();
    for (int list : {0, 1, 2})
        for (bool portrait : {false, true}) {
            SCOPED_TRACE(
                QStringLiteral("list %1, %2").arg(list).arg(portrait ? "portrait" : "landscape").toStdString());
            const QStringList lines = designListLines(ctx, list, portrait);
            // Joined and stripped of the padding, so the end of the name is found as one phrase
            // although it stands on a line of its own.
            const QString words = lines.join(u' ').simplified();
            EXPECT_TRUE(words.contains(QStringLiteral("EFERVESCENTE 1 G"))) << lines.join(u'|').toStdString();
        }
}

TEST_F(DesignedLabel, EveryKindOfElementOnPaperInBothOrientations)
{
    // 0 is the page across, 210 by 148 mm, and 1 the upright one, 148 by 210 mm.
    for (int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        const LabelDesign d = everyKind(orientation);
        const DispatchResult r = dispatcher().ImprimirDisenoRecarga(carga, d.id, false);
        ASSERT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
        // Both rounds print to the same output, so the last document is the one of this round.
        const Page& page = out->documents().back().pages.front();
        EXPECT_EQ(page.sizeMm, orientation == 1 ? QSizeF(148, 210) : QSizeF(210, 148));
        const Item* name = page.find(QStringLiteral("DB_3"));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text, QStringLiteral("Maria L."));
        EXPECT_TRUE(name->font.bold);
        EXPECT_EQ(name->align, Qt::AlignRight);
        // An element is printed 5 pixels further right and down than designed: 20 + 5 = 25 pixels
        // are 6.61 mm, and 50 + 5 = 55 pixels are 14.55 mm.
        EXPECT_NEAR(name->box.x(), 25 * kDesignPx, 0.01);
        EXPECT_NEAR(name->box.y(), 55 * kDesignPx, 0.01);
        const Item* list = page.find(QStringLiteral("LS_5"));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->lines.size(), 2);
        // The columns of a line are padded with blanks, so its first word stands for the line when
        // it is looked for on the paper.
        const QString firstWord = list->lines[0].section(u' ', 0, 0);
        EXPECT_EQ(page.find(QStringLiteral("DI_9"))->shape, ShapeKind::Rectangle);
        ASSERT_TRUE(page.find(QStringLiteral("LO_7"))->code);

        const QString pdf = out->files().back();
        const auto words = test::pdfWords(pdf);
        // The box of a designed element on paper in millimetres, with the same shift of 5 pixels.
        // Width and height are not changed by it.
        const auto boxOf = [](int l, int t, int w, int h) {
            return QRectF((l + 5) * kDesignPx, (t + 5) * kDesignPx, w * kDesignPx, h * kDesignPx);
        };
        EXPECT_TRUE(test::textInBox(words, QStringLiteral("CONSERVAR EN LUGAR SECO"), boxOf(20, 10, 300, 24)));
        EXPECT_TRUE(test::textInBox(words, QStringLiteral("Maria L."), boxOf(20, 50, 300, 24)));
        EXPECT_TRUE(test::textInBox(words, firstWord, boxOf(20, 100, 500, 40))) << list->lines[0].toStdString();
        QTemporaryDir png;
        const QStringList codes = test::zbarCodes(test::pdfPagePng(pdf, png));
        // Exactly one code may be read, the one of LO_7, whose 160 pixels make it 42.3 mm wide.
        ASSERT_EQ(codes.size(), 1) << codes.join(u' ').toStdString();
        EXPECT_TRUE(codes[0].startsWith(QStringLiteral("QR-Code:")));
    }
    // One audit row for each of the two prints.
    EXPECT_EQ(lopdRows(), 2);
}

// A list element shows every medication: set smaller down to the page's
// foot, then on a sheet of its own; read back from the PDF.
TEST(DesignedLabelList, EveryMedicationOfALongListPrints)
{
    // 40 lines still fit on the label's own page, while 90 need at least one sheet more.
    for (const int meds : {40, 90}) {
        SCOPED_TRACE(meds);
        test::HandLoad h;
        QStringList want;
        for (int i = 1; i <= meds; ++i) {
            // Padded to two digits, so that no name is the beginning of another: FARMACO1 would
            // also be found inside FARMACO10.
            const QString n = QString::number(i).rightJustified(2, u'0');
            h.blister(QString::number(800 + i), QString::number(800 + i) + QStringLiteral(" FARMACO") + n, 7,
                      QStringLiteral("1-0-0-0 CADA 2 DIAS"));
            want << QStringLiteral("FARMACO") + n;
        }
        LabelDesign d;
        d.code = QStringLiteral("LISTA");
        d.description = QStringLiteral("Lista larga");
        // The designed height is 40 pixels, 10.6 mm, far too little for the list, which has to
        // grow beyond its box.
        DesignElement list = newElement(ElementKind::MedicationList, QStringLiteral("LS_1"), 20, 300, 700, 40);
        list.dbField = QStringLiteral("0");
        d.elements = {list};
        LabelContext ctx = h.context();
        const LayoutOutcome o = ImprimirEtiquetaDinamica(ctx, d);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        EXPECT_EQ(o.document.pages.size() > 1, meds > 40);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("d.pdf"));
        ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
        const QString text = test::pdfText(pdf);
        for (const QString& w : want)
            EXPECT_TRUE(text.contains(w)) << w.toStdString();
        // The posology is the same for each medication, so counting it tells whether a line is
        // missing or printed twice, which the search for the names cannot show.
        EXPECT_EQ(text.count(QStringLiteral("CADA 2 DIAS")), meds);
    }
}

// On a printer that cannot print near the paper's edges a designed label
// is kept inside what it prints: a 40-item list down to the page's foot and
// texts at its corners are moved in and set smaller with the page, every
// word still on paper; a label already inside is left as designed, and a
// text that would fall below the smallest type refuses the print.
TEST(DesignedLabelList, KeptInsideThePrintersPrintableArea)
{
    const QMarginsF unprintable(4.2, 4.2, 4.2, 4.2);
    test::HandLoad h;
    QStringList want;
    for (int i = 1; i <= 40; ++i) {
        const QString n = QString::number(i).rightJustified(2, u'0');
        h.blister(QString::number(800 + i), QString::number(800 + i) + QStringLiteral(" FARMACO") + n, 7,
                  QStringLiteral("1-0-0-0"));
        want << QStringLiteral("FARMACO") + n;
    }
    const auto design = [](int left, int top, int width) {
        LabelDesign d;
        d.code = QStringLiteral("BORDE");
        d.description = QStringLiteral("Al borde");
        DesignElement list = newElement(ElementKind::MedicationList, QStringLiteral("LS_1"), left, top, width, 40);
        list.dbField = QStringLiteral("0");
        // With the shift of 5 pixels this text runs from pixel 605 to 795, or 210.3 mm, and starts
        // 1 pixel below the top. It lies in the strip that the printer cannot reach.
        DesignElement corner = newElement(ElementKind::Literal, QStringLiteral("LI_3"), 600, -4, 190, 20);
        corner.lit = QStringLiteral("ESQUINA");
        d.elements = {list, corner};
        return d;
    };
    LabelContext ctx = h.context();
    LayoutOutcome o = ImprimirEtiquetaDinamica(ctx, design(-4, -4, 790));
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    // A reference into the document and not a copy: the page is changed in place below, and the
    // PDF is written from the changed document.
    Page& page = o.document.pages.front();
    const QRectF area = QRectF(QPointF(0, 0), page.sizeMm).marginsRemoved(unprintable);
    // The label has to reach into the edges at first, or the steps below would have nothing to
    // prove.
    EXPECT_FALSE(area.contains(inkBounds(page))) << "designed into the edges";
    // Noted before the page is changed, as the size may only go down from here and not below the
    // smallest type.
    const double listPoints = page.find(QStringLiteral("LS_1"))->font.points;
    ASSERT_TRUE(keepInPrintableArea(page, unprintable));
    EXPECT_TRUE(area.adjusted(-0.01, -0.01, 0.01, 0.01).contains(inkBounds(page)));
    EXPECT_LE(page.find(QStringLiteral("LS_1"))->font.points, listPoints);
    EXPECT_GE(page.find(QStringLiteral("LS_1"))->font.points, kFloorPoints);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    ASSERT_TRUE(writePdf(o.document, pdf, nullptr));
    const auto words = test::pdfWords(pdf);
    QString all;
    for (const test::PdfWord& w : words) {
        all += w.text + u' ';
        // Words read from the PDF get 0.3 mm of tolerance, since their measured boxes do not match
        // the layout to the 0.01 mm used above.
        EXPECT_TRUE(area.adjusted(-0.3, -0.3, 0.3, 0.3).contains(w.mm))
            << w.text.toStdString() << " at " << w.mm.x() << "," << w.mm.y() << " " << w.mm.right() << ","
            << w.mm.bottom();
    }
    for (const QString& w : want + QStringList{QStringLiteral("ESQUINA")})
        EXPECT_TRUE(all.contains(w)) << w.toStdString();

    // Inside already: nothing moves.
    test::HandLoad few;
    for (int i = 1; i <= 3; ++i)
        few.blister(QString::number(800 + i), QStringLiteral("FARMACO%1").arg(i), 7, QStringLiteral("1-0-0-0"));
    LabelContext again = few.context();
    // The list starts 25 pixels from the left and the top, 6.6 mm, which is inside margins of 4.2
    // mm.
    LayoutOutcome inside = ImprimirEtiquetaDinamica(again, design(20, 20, 560));
    ASSERT_TRUE(inside.ok) << inside.error.toStdString();
    Page kept = inside.document.pages.front();
    // The corner text comes with every design made here and lies in the edge. It would cause the
    // page to be moved, so it is taken out first.
    kept.items.erase(std::remove_if(kept.items.begin(), kept.items.end(),
                                    [](const Item& i) { return i.name == QStringLiteral("LI_3"); }),
                     kept.items.end());
    const Page before = kept;
    ASSERT_TRUE(keepInPrintableArea(kept, unprintable));
    ASSERT_EQ(kept.items.size(), before.items.size());
    // Place and size must both stay as they were, since a label that fits is not to be set again.
    for (size_t i = 0; i < kept.items.size(); ++i) {
        EXPECT_EQ(kept.items[i].box, before.items[i].box) << kept.items[i].name.toStdString();
        EXPECT_EQ(kept.items[i].font.points, before.items[i].font.points);
    }

    // A line in the smallest type across the whole sheet cannot be kept.
    Page tight;
    tight.sizeMm = QSizeF(210, 148);
    Item line = textItem(QStringLiteral("LI_1"), QRectF(0, 70, 210, 3), QString(),
                         FontSpec{QStringLiteral("Arial"), kFloorPoints});
    // Adds ten letters at a time as long as the line stays under 209 mm, against a printable width
    // of 210 - 8.4 = 201.6 mm. The type is already the smallest, so it cannot be set smaller to
    // fit.
    while (textWidthMm(line.text + QStringLiteral("ABCDEFGHIJ"), line.font) < 209)
        line.text += QStringLiteral("ABCDEFGHIJ");
    tight.add(line);
    QStringList lost;
    EXPECT_FALSE(keepInPrintableArea(tight, unprintable, &lost));
    // Besides returning false, the function names the texts that it could not keep.
    EXPECT_EQ(lost, QStringList{line.text});
}

// With 6 mm a printer cannot print in, a design whose list runs from mid-page
// to the foot under a heading at the top is set smaller as a whole and its
// list, near the smallest type already, no longer holds its 40 lines: what
// its box holds stays, saying where the rest goes, and the rest goes on to a
// sheet of its own inside the printable area; every line on paper once.
TEST(DesignedLabelList, AListThatNoLongerFitsThePrintableAreaContinues)
{
    const QMarginsF unprintable(6, 6, 6, 6);
    test::HandLoad h;
    QStringList want;
    for (int i = 1; i <= 40; ++i) {
        const QString n = QString::number(i).rightJustified(2, u'0');
        h.blister(QString::number(800 + i), QString::number(800 + i) + QStringLiteral(" FARMACO") + n, 7,
                  QStringLiteral("1-0-0-0"));
        want << QStringLiteral("FARMACO") + n;
    }
    LabelDesign d;
    d.code = QStringLiteral("MITAD");
    d.description = QStringLiteral("Lista abajo");
    // Starts 5 pixels, 1.3 mm, from the corner and so inside the 6 mm edge. This heading is what
    // forces the whole page to be set smaller.
    DesignElement heading = newElement(ElementKind::Literal, QStringLiteral("LI_1"), 0, 0, 400, 24);
    heading.lit = QStringLiteral("MEDICACION DE LA SEMANA");
    heading.font = 12;
    DesignElement list = newElement(ElementKind::MedicationList, QStringLiteral("LS_2"), 20, 300, 700, 40);
    list.dbField = QStringLiteral("0");
    d.elements = {heading, list};
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetaDinamica(ctx, d);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    // Before the margins are applied the list fits on one page, so the second one below comes from
    // the fitting.
    ASSERT_EQ(o.document.pages.size(), 1u);

    // Page by page it cannot be kept: lines would be lost.
    Page alone = o.document.pages.front();
    QStringList lost;
    EXPECT_FALSE(keepInPrintableArea(alone, unprintable, &lost));
    EXPECT_FALSE(lost.isEmpty());

    Document doc = o.document;
    // Holds the lines of the failed attempt above and is emptied, so that the message below shows
    // just what this call lost.
    lost.clear();
    // The margins are asked for by page size, as a continuation sheet may differ from the label.
    // Here the answer is the same for any size. Working on the whole document lets the function
    // add a sheet, which it cannot do for a single page.
    ASSERT_TRUE(keepDocumentInPrintableArea(
        doc, [&](const QSizeF&) { return unprintable; }, &lost))
        << lost.join(u'\n').toStdString();
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_TRUE(doc.pages[0].find(QStringLiteral("LS_2"))->lines.last().contains(QStringLiteral("SIGUE EN LA HOJA 2")));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    ASSERT_TRUE(writePdf(doc, pdf, nullptr));
    QString all;
    // The PDF pages are counted from 1 and the pages of the document from 0.
    for (int page = 1; page <= 2; ++page) {
        const QRectF area = QRectF(QPointF(0, 0), doc.pages[size_t(page - 1)].sizeMm).marginsRemoved(unprintable);
        EXPECT_TRUE(area.adjusted(-0.01, -0.01, 0.01, 0.01).contains(inkBounds(doc.pages[size_t(page - 1)]))) << page;
        for (const test::PdfWord& w : test::pdfWords(pdf, page)) {
            all += w.text + u' ';
            EXPECT_TRUE(area.adjusted(-0.3, -0.3, 0.3, 0.3).contains(w.mm)) << page << " " << w.text.toStdString();
        }
    }
    for (const QString& w : want)
        EXPECT_EQ(all.count(w), 1) << w.toStdString();
}

TEST_F(DesignedLabel, APatientsDesignedTemplatePrintsOnlyUnderManualLoadType)
{
    const LabelDesign d = everyKind(0);
    // Gives the patient the template in the form "code -- description" that names the design just
    // saved.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET cbPetiquetas = :t WHERE idPaciente = :p"),
             {{QStringLiteral("t"), QStringLiteral("ETQ0 -- Prueba")}, {QStringLiteral("p"), pac}});
    settings.TipoCarga = 1;
    DispatchResult r = dispatcher().DespacharEtiquetasRecarga(carga);
    ASSERT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
    EXPECT_EQ(r.routines, QStringList{QStringLiteral("ImprimirEtiquetaDinamica")});
    EXPECT_EQ(lopdRows(), 1);
    EXPECT_EQ(out->documents().back().pages.front().find(QStringLiteral("DB_3"))->text, QStringLiteral("Maria L."));

    // The same patient and load under load type 0: the dispatcher refuses, so the counts below
    // stay at the one file and the one audit row of the first print.
    settings.TipoCarga = 0;
    r = dispatcher().DespacharEtiquetasRecarga(carga);
    EXPECT_EQ(r.outcome, DispatchOutcome::Refused);
    EXPECT_EQ(lopdRows(), 1);
    EXPECT_EQ(out->files().size(), 1);
}

TEST_F(DesignedLabel, OddDesignsPrintWhatTheyCanAndSayWhy)
{
    LabelDesign d;
    d.code = QStringLiteral("ODD");
    d.description = QStringLiteral("x");
    // Each element has one oddity: a colour that is no colour, a place near the page's edge, a
    // data field never chosen, and a picture path that leads to a folder. The label must still be
    // printed.
    DesignElement colour = newElement(ElementKind::Literal, QStringLiteral("LI_1"), 10, 10, 200, 20);
    colour.lit = QStringLiteral("TEXTO");
    colour.fontColor = QStringLiteral("rojizo");
    DesignElement far = newElement(ElementKind::Literal, QStringLiteral("LI_3"), 700, 500, 100, 20);
    far.lit = QStringLiteral("LEJOS");
    DesignElement never = newElement(ElementKind::DataField, QStringLiteral("DB_5"), 10, 40, 200, 20);
    DesignElement file = newElement(ElementKind::Picture, QStringLiteral("LO_7"), 10, 80, 50, 50);
    file.dbField = QStringLiteral("3");
    file.otros = pdfDir.path(); // a folder, not a picture
    d.elements = {colour, far, never, file};
    GuardarDisenoEtiqueta(dm->mainDb(), d);
    // Saved in another case by a hand-made file: the same class.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Etiquetas_detalle SET ClasName = 'tlabel' WHERE Comp_name = 'LI_3'"));
    // A size stored before sizes were checked.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Etiquetas_detalle SET Font = 2147483647 WHERE Comp_name = 'LI_1'"));

    // The tables are made with their columns and without rows. The input holds pointers to them,
    // so they have to live as long as the prints below.
    MemTable rec, otros, inv;
    CreateRECARGACDS(rec);
    CreateRECARGACDS(otros);
    CreateinventarioCDS(inv);
    LabelInput in;
    in.CDSRecarga = &rec;
    in.CDSOtros = &otros;
    in.cdsInventario = &inv;
    in.idPaciente = pac;
    in.idRecarga = carga;
    // Makes a new context and passes the design by id, so it is read from the database again and
    // the updates made between two prints take effect.
    const auto print = [&] {
        LabelContext ctx(dm.get(), settings, in);
        return ImprimirEtiquetaDinamica(ctx, d.id);
    };
    LayoutOutcome o = print();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const QString notes = o.notes.join(u'\n');
    const Page& page = o.document.pages.front();
    // The unreadable colour becomes black and the text is kept. The notes checked below tell the
    // user about it.
    EXPECT_EQ(page.find(QStringLiteral("LI_1"))->color, QColor(Qt::black));
    EXPECT_EQ(page.find(QStringLiteral("LI_1"))->text, QStringLiteral("TEXTO"));
    // The stored size of 2147483647 is brought down to the largest size allowed, where an import
    // would refuse it.
    EXPECT_LE(page.find(QStringLiteral("LI_1"))->font.points, kDesignSizeMax);
    ASSERT_NE(page.find(QStringLiteral("LI_3")), nullptr);
    EXPECT_EQ(page.find(QStringLiteral("LI_3"))->text, QStringLiteral("LEJOS"));
    // A data field without a chosen field stays on the page as an empty text.
    EXPECT_EQ(page.find(QStringLiteral("DB_5"))->text, QString());
    EXPECT_TRUE(page.find(QStringLiteral("LO_7"))->image.isNull());
    EXPECT_TRUE(notes.contains(QStringLiteral("LI_1 has the colour \"rojizo\", printed black"))) << notes.toStdString();
    EXPECT_TRUE(
        notes.contains(QStringLiteral("LO_7: \"") + pdfDir.path() + QStringLiteral("\" is not a picture file")));

    // Outside the portrait page: printed and named.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Etiquetas_detalle SET ClasName = 'TLabel' WHERE Comp_name = 'LI_3'"));
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Etiquetas SET Orientacion = 1"));
    o = print();
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    // The element starts at 700 + 5 pixels, 186.5 mm. That is still on a page 210 mm wide, but
    // beyond the 148 mm of the portrait one.
    EXPECT_TRUE(o.document.pages.front().find(QStringLiteral("LI_3")));
    EXPECT_TRUE(o.notes.join(u' ').contains(QStringLiteral("LI_3 lies outside the portrait page")));
}

TEST_F(DesignedLabel, AMissingDesignOrLoadIsSaid)
{
    // No design has this id. The message must name the number, so that the user can tell what was
    // looked for.
    DispatchResult r = dispatcher().ImprimirDisenoRecarga(carga, 4242, false);
    EXPECT_EQ(r.outcome, DispatchOutcome::Failed);
    EXPECT_TRUE(r.message.contains(QStringLiteral("4242")));
    const LabelDesign d = everyKind(0);
    // This time the design exists and the load does not, which has an outcome of its own.
    r = dispatcher().ImprimirDisenoRecarga(98765, d.id, false);
    EXPECT_EQ(r.outcome, DispatchOutcome::LoadNotFound);
    EXPECT_TRUE(out->files().isEmpty());
    EXPECT_EQ(lopdRows(), 0);
    // One warning for each of the two failed prints, and no file or audit row from either.
    EXPECT_EQ(warnings.size(), 2);
}

} // namespace
} // namespace qorv::labels
