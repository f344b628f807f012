// The printed interaction report: a monograph section longer than a page
// goes on over the next pages, every line of it printed once, inside the
// page and inside its box.
#include "interfaces/druginfo/InteractionReport.h"
#include "support/ReportCaptionCheck.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

TEST(InteractionReport, ASectionLongerThanAPageGoesOnWholeOverTheNextPages)
{
    InteraccionInfo info;
    info.titulo = QStringLiteral("Titulo PA1+PA2");
    info.efecto = QStringLiteral("<p>Aumento del <b>efecto</b></p>");
    QString references;
    QStringList expected;
    // 160 paragraphs are enough to fill several pages. Each line carries its number twice, since
    // arg replaces both %1 marks, so a lost, repeated or misplaced line can be recognised in the
    // output.
    for (int n = 1; n <= 160; ++n) {
        const QString line =
            QStringLiteral("Referencia %1: Revista de Farmacologia Clinica, volumen %1, paginas 10-20.").arg(n);
        references += QStringLiteral("<p>") + line + QStringLiteral("</p>");
        // The expected text is kept without its paragraph tags, as it should appear on paper.
        expected << line;
    }
    info.referencias = references;
    const std::vector<InteractionReportRow> rows = FilasMonografia(
        info, QStringLiteral("1"), QStringLiteral("654321 - SINTROM"), QStringLiteral("PA1 - UNO"),
        QStringLiteral("700001 - ASPIRINA"), QStringLiteral("PA2 - DOS"), QStringLiteral("Mayor  Evitar"), false);
    const labels::Document doc = ImprimirIncidencias(rows, QStringLiteral("R100"), QStringLiteral("ANA"),
                                                     labels::LabelSettings{}, QDate(2024, 3, 4));
    // With two pages or fewer, the continuation over a middle page would not be tested, so the
    // test stops here.
    ASSERT_GT(doc.pages.size(), size_t(2));

    QStringList printed;
    QStringList titles;
    for (const labels::Page& page : doc.pages) {
        // The text stays above the pharmacy's footer.
        const labels::Item* footer = page.find(QStringLiteral("QRLabel5"));
        ASSERT_NE(footer, nullptr);
        // The footer's upper edge is the limit for the text on the same page. It is read again for
        // each page and not assumed to be equal on all of them.
        const double bottom = footer->box.top();
        // Each page names its interaction above the text it holds.
        const labels::Item* text = page.find(QStringLiteral("TextDet"));
        const labels::Item* med = page.find(QStringLiteral("MED1"));
        if (text) {
            // The page number in the message is the distance from the first page plus one, so the
            // third page gives 2 + 1 = 3. It works because page is a reference into the document
            // and not a copy.
            ASSERT_NE(med, nullptr) << "page " << (&page - &doc.pages.front()) + 1;
            EXPECT_EQ(med->text, QStringLiteral("654321 - SINTROM"));
            EXPECT_LT(med->box.top(), text->box.top());
        }
        for (const labels::Item& i : page.items) {
            // Titles are gathered over the whole document, so a section that repeated its title on
            // a continuation page would add an extra entry. An item with empty text does not
            // count.
            if (i.name == QLatin1String("TituloDet") && !i.text.isEmpty())
                titles << i.text;
            if (i.name != QLatin1String("TextDet"))
                continue;
            EXPECT_TRUE(labels::memoFits(i));
            // The small margin absorbs rounding in the box coordinates.
            EXPECT_LE(i.box.bottom(), bottom + 0.01);
            // The laid-out lines are read, not the item's text, because they are what lands on the
            // paper. Blank lines and outer spaces are dropped so that they do not upset the
            // comparison.
            for (const QString& l : i.lines)
                if (!l.trimmed().isEmpty())
                    printed << l.trimmed();
        }
    }
    // Each section titled once; every reference printed once, in order.
    EXPECT_EQ(titles,
              QStringList({QStringLiteral("EFECTO"), QStringLiteral("IMPORTANCIA"), QStringLiteral("MECANISMO"),
                           QStringLiteral("EVIDENCIAS"), QStringLiteral("REFERENCIAS")}));
    // The filter leaves out the text of the other sections. The comparison relies on each
    // reference fitting on one printed line, as a wrapped one would come back in pieces and differ
    // from its expected text.
    const QStringList refs = printed.filter(QStringLiteral("Referencia "));
    EXPECT_EQ(refs, expected);
}

// The report's title and fixed captions are translatable form texts.
TEST(InteractionReport, CaptionsFollowTheLanguageFile)
{
    InteraccionInfo info;
    info.titulo = QStringLiteral("ANTICOAGULANTES - AINE");
    const std::vector<InteractionReportRow> rows = FilasMonografia(
        info, QStringLiteral("1"), QStringLiteral("SINTROM"), QStringLiteral("ACENOCUMAROL"),
        QStringLiteral("IBUPROFENO"), QStringLiteral("IBUPROFENO"), QStringLiteral("ALTA"), false);
    // The report is passed as a function, so it is built when the helper calls it and not
    // beforehand. Each table row gives the item's name, its key in the language file, the built-in
    // caption and the translated one.
    test::expectReportCaptionsTranslate(
        [&] {
            return ImprimirIncidencias(rows, QStringLiteral("R100"), QStringLiteral("ANA"), labels::LabelSettings{},
                                       QDate(2024, 3, 4));
        },
        {
            {"Titulo", "FQRPrinIncidencias.Titulo.text", "INTERACCION ENTRE MEDICAMENTOS", "DRUG INTERACTION"},
            {"LPaciente", "FQRPrinIncidencias.LPaciente.text", "PACEINTE :", "PATIENT:"},
            {"LPact", "FQRPrinIncidencias.LPact.text", "P. ACTIVO", "ACTIVE INGR."},
            {"LTITULO", "FQRPrinIncidencias.LTITULO.text", "TITULO", "TITLE"},
            {"QRLabel5", "FQRPrinIncidencias.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
        });
}

} // namespace
} // namespace qorv
