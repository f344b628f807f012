// Every label and sheet of a load prints each medication's name whole: a
// name longer than its column or box is set smaller, then wrapped under its
// column, never cut. Read from the display list (the printed texts and
// memo lines of every page), the words of the names' ends included.
#include "LabelFixture.h"

#include "labels/LabelLayouts.h"
#include "labels/LabelText.h"
#include "labels/Render.h"

#include <gtest/gtest.h>

#include <array>

namespace qorv::labels::test {
namespace {

// Everything the pages print, one text after the other.
QString printed(const Document& doc)
{
    QString all;
    for (const Page& p : doc.pages)
        for (const Item& it : p.items) {
            if (!printsInk(it))
                continue;
            all += it.text + u'\n';
            for (const QString& l : it.lines)
                all += l + u'\n';
        }
    return all;
}

TEST(WholeNames, EveryLayoutPrintsTheWholeMedicationName)
{
    HandLoad h;
    h.load.insert(QStringLiteral("toma"), 0);
    h.blister(QStringLiteral("100"),
              QStringLiteral("METFORMINA 850 MG 50 COMPRIMIDOS RECUBIERTOS CON PELICULA DENTROFIN"), 14,
              QStringLiteral("1-0-1-0"));
    h.blister(QStringLiteral("200"), QStringLiteral("(1/2) FUROSEMIDA 40 MG 30 COMPRIMIDOS EFG MITADFIN"), 7,
              QStringLiteral("1/2-0-0-0"));
    h.outside(QStringLiteral("300"), QStringLiteral("INHALADOR PRESURIZADO SALBUTAMOL 100 MCG SUSPENSION FUERAFIN"),
              QStringLiteral("SI PRECISA"));
    std::vector<MemTable> det(28);
    for (MemTable& t : det)
        CreateRecargacDSDet(t);
    // The cell's table keeps 20 characters of the name and the whole name.
    det[0].append({{QStringLiteral("Idmedicamento"), 100},
                   {QStringLiteral("Medicamento"), QStringLiteral("FUROSEMIDA 40 MG 30 COMPRIMIDOS EFG CELDAFIN")},
                   {QStringLiteral("MedicamentoL"), QStringLiteral("FUROSEMIDA 40 MG 30 COMPRIMIDOS EFG CELDAFIN")},
                   {QStringLiteral("Cantidad"), 1},
                   {QStringLiteral("Numref"), 1}});
    using Layout = std::function<LayoutOutcome(LabelContext&)>;
    const std::vector<std::pair<const char*, Layout>> layouts = {
        {"m.000 reference", &ImprimirEtiquetas},
        {"m.001", &ImprimirEtiquetas002},
        {"m.002", &ImprimirEtiquetas003},
        {"m.003", &ImprimirEtiquetas004},
        {"e.000", &ImprimirEtiquetasDosarionm1},
        {"e.002", &ImprimirEtiquetasE002},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, true); }},
        {"round lid", [](LabelContext& c) { return ImprimirEtiquetaTapaRedonda(c, true, true); }},
        {"square lid", [](LabelContext& c) { return ImprimirEtiquetaTapaCuadrada(c, true); }},
        {"tape", [](LabelContext& c) { return ImprimirEtiquetaCinta(c, true); }},
        {"applicator tape", [](LabelContext& c) { return ImprimirEtiquetaCintaApli(c, true, 0); }},
        {"prototype", &ImprimirEtiquetaPrototipo},
        {"small prototype", &ImprimirEtiquetaPrototipoPequena},
        {"device", &ImprimirEtiquetaDispositivo},
        {"medication list", [](LabelContext& c) { return ImprimirListadoEtiquetas(c, true); }},
        {"round A4", &ImprimirEtiquetaA4Redonda},
        {"printable A4", &ImprimirEtiquetaBDinamica},
        {"m.005 list", &ImprimirEtiquetasPrototipo5},
        {"m.005 slots", &ImprimirEtiquetasPrototipo4},
    };
    for (const auto& [name, layout] : layouts) {
        SCOPED_TRACE(name);
        LabelInput in = h.input();
        in.EtiDet = &det;
        LabelContext ctx(nullptr, h.settings, in);
        ctx.setRows(h.load, h.patient, h.preparer);
        const LayoutOutcome o = layout(ctx);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const QString all = printed(o.document);
        for (const char* end : {"DENTROFIN", "MITADFIN", "FUERAFIN"}) {
            // The reminder device lists only the blister's medication.
            if (QLatin1String(name) == QLatin1String("device") && QLatin1String(end) == QLatin1String("FUERAFIN"))
                continue;
            EXPECT_TRUE(all.contains(QLatin1String(end))) << end;
        }
        if (QLatin1String(name) == QLatin1String("summary"))
            EXPECT_TRUE(all.contains(QStringLiteral("CELDAFIN"))) << "the cell's line";
    }
}

// The fixed columns of the lists: a text within its column is padded as
// before; a longer one goes on under its own column.
TEST(WholeNames, FixedColumnsWrapUnderTheirColumn)
{
    const struct {
        const char* name;
        QList<FixedColumn> cols;
        QStringList want;
    } cases[] = {
        {"all fit",
         {{QStringLiteral("ASPIRINA"), 12, QStringLiteral("  ")},
          {QStringLiteral("COMP"), 6, QStringLiteral(" ")},
          {QStringLiteral("1-0-0"), 8, {}}},
         {QStringLiteral("ASPIRINA      COMP   1-0-0")}},
        {"a long name",
         {{QStringLiteral("METFORMINA 850 MG"), 12, QStringLiteral("  ")},
          {QStringLiteral("COMP"), 6, QStringLiteral(" ")},
          {QStringLiteral("1-0-0"), 8, {}}},
         {QStringLiteral("METFORMINA    COMP   1-0-0"), QStringLiteral("850 MG")}},
        {"name and last column",
         {{QStringLiteral("AB CD EF"), 5, QStringLiteral(" ")},
          {QStringLiteral("X"), 2, QStringLiteral(" ")},
          {QStringLiteral("UNO DOS TRES"), 4, {}}},
         {QStringLiteral("AB CD X  UNO"), QStringLiteral("EF       DOS"), QStringLiteral("         TRES")}},
        {"a word longer than its column is split",
         {{QStringLiteral("ABCDEFGH"), 5, QStringLiteral("|")}, {QStringLiteral("Z"), 0, {}}},
         {QStringLiteral("ABCDE|Z"), QStringLiteral("FGH")}},
        // A weekly rule in words breaks after a day's name: no line reads
        // one day's name with the next day's amounts ("MAR; 1-0,5-0-0,125").
        {"a weekly rule breaks after a day",
         {{QStringLiteral("X"), 1, QStringLiteral(" ")},
          {QStringLiteral("0,5-0,25-0,5-0,25 MAR; 1-0,5-0-0,125 MIE;"), 19, {}}},
         {QStringLiteral("X 0,5-0,25-0,5-0,25"), QStringLiteral("  MAR;"), QStringLiteral("  1-0,5-0-0,125 MIE;")}},
        {"a column as wide as its text",
         {{QStringLiteral("(*)01/01"), 0, QStringLiteral(" ")},
          {QStringLiteral("AA BB"), 3, QStringLiteral(" ")},
          {QStringLiteral("P"), 0, {}}},
         {QStringLiteral("(*)01/01 AA  P"), QStringLiteral("         BB")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixedColumns(c.cols), c.want) << c.name;
}

} // namespace
} // namespace qorv::labels::test

namespace qorv::labels::test {
namespace {

// The inked extent of a picture: its pixels that are not white.
QRectF inkOf(const QImage& img)
{
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 240) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    return r < 0 ? QRectF() : QRectF(l, t, r - l + 1, b - t + 1);
}

// The test print of every card shows the logo in its own proportions,
// whatever box the layout gives it.
TEST(WholeNames, TheTestPrintsKeepTheLogosProportions)
{
    HandLoad h;
    using Layout = LayoutOutcome (*)(LabelContext&);
    const std::pair<const char*, Layout> layouts[] = {
        {"m.000", &ImprimirEtiquetas},    {"m.001", &ImprimirEtiquetas002},        {"m.002", &ImprimirEtiquetas003},
        {"m.003", &ImprimirEtiquetas004}, {"e.000", &ImprimirEtiquetasDosarionm1},
    };
    for (const auto& [name, layout] : layouts) {
        SCOPED_TRACE(name);
        for (const int pos : {0, 1, 2}) {
            SCOPED_TRACE(pos);
            h.settings.IPosLogoEti = pos;
            LabelContext ctx = h.context(true);
            const LayoutOutcome o = layout(ctx);
            ASSERT_TRUE(o.ok) << o.error.toStdString();
            int logos = 0;
            for (const Item& it : o.document.pages.front().items) {
                if (it.kind != ItemKind::Picture || it.role == PictureRole::Photo || it.image.isNull() || !it.visible)
                    continue;
                ++logos;
                const QRectF own = inkOf(it.image.convertToFormat(QImage::Format_RGB32));
                ASSERT_FALSE(own.isEmpty());
                const QImage drawn = renderImage(Page{o.document.pages.front().sizeMm, {it}}, 300);
                const QRectF ink = inkOf(drawn);
                ASSERT_FALSE(ink.isEmpty()) << it.name.toStdString();
                const double want = own.width() / own.height(), got = ink.width() / ink.height();
                EXPECT_NEAR(got / want, 1.0, 0.08) << it.name.toStdString() << " drawn " << got << " for " << want;
            }
            EXPECT_GT(logos, 0);
        }
    }
}

} // namespace
} // namespace qorv::labels::test

#include "PdfTools.h"

#include "labels/LayoutConsole.h"
#include "labels/PrintedReports.h"
#include "rules/PosologyText.h"

namespace qorv::labels::test {
namespace {

// A weekly table of takes, Monday to Sunday, as its rule reads in words.
QString weeklyRuleInWords(const std::array<const char*, 7>& days)
{
    QStringList cells;
    for (const char* d : days)
        cells << QString::fromLatin1(d);
    return PosologiaLegible(cells.join(u'-') + QStringLiteral(":T"));
}

// An anticoagulant's weekly table whose seven days all differ: put into
// words it runs to about 150 characters, past every field of every layout.
QString longWeeklyRule()
{
    return weeklyRuleInWords({"1-0,25-0-0,25", "0,5-0,25-0,5-0,25", "1-0,5-0-0,125", "0,25-0,5-0,66-0,5",
                              "1,5-0,33-0-0,5", "0,33-0-0,5-0,125", "0,125-0,25-0-0,5"});
}

// The words a PDF prints, over all its pages.
QStringList pdfTokens(const Document& doc, const QTemporaryDir& dir, const QString& name)
{
    const QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
    QString error;
    EXPECT_TRUE(writePdf(doc, pdf, &error)) << error.toStdString();
    return pdfText(pdf).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Every word of the rule is on the page, as written or with its fractions
// as signs (the lists that print "½").
::testing::AssertionResult printsWhole(const QStringList& tokens, const QString& rule)
{
    for (const QString& w : rule.split(u' ', Qt::SkipEmptyParts))
        if (!tokens.contains(w) && !tokens.contains(FormatearFraccion(w)))
            return ::testing::AssertionFailure()
                << "\"" << w.toStdString() << "\" of \"" << rule.toStdString() << "\" is not printed";
    return ::testing::AssertionSuccess();
}

using RuleLayout = std::function<LayoutOutcome(LabelContext&)>;
struct RuleLayoutCase {
    const char* name;
    RuleLayout layout;
    const char* pais;
};

// Every layout of a load that prints a posology line.
const std::vector<RuleLayoutCase>& ruleLayouts()
{
    static const std::vector<RuleLayoutCase> all = {
        {"m.000 reference", &ImprimirEtiquetas, "0"},
        {"m.001", &ImprimirEtiquetas002, "0"},
        {"m.002", &ImprimirEtiquetas003, "0"},
        {"m.003", &ImprimirEtiquetas004, "0"},
        {"m.003 UK", &ImprimirEtiquetas004, "3"},
        {"e.000", &ImprimirEtiquetasDosarionm1, "0"},
        {"e.002", &ImprimirEtiquetasE002, "0"},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, true); }, "0"},
        {"round lid", [](LabelContext& c) { return ImprimirEtiquetaTapaRedonda(c, true, true); }, "0"},
        {"square lid", [](LabelContext& c) { return ImprimirEtiquetaTapaCuadrada(c, true); }, "0"},
        {"tape", [](LabelContext& c) { return ImprimirEtiquetaCinta(c, true); }, "0"},
        {"applicator tape", [](LabelContext& c) { return ImprimirEtiquetaCintaApli(c, true, 0); }, "0"},
        {"prototype", &ImprimirEtiquetaPrototipo, "0"},
        {"small prototype", &ImprimirEtiquetaPrototipoPequena, "0"},
        {"device", &ImprimirEtiquetaDispositivo, "0"},
        {"medication list", [](LabelContext& c) { return ImprimirListadoEtiquetas(c, true); }, "0"},
        {"round A4", &ImprimirEtiquetaA4Redonda, "0"},
        {"printable A4", &ImprimirEtiquetaBDinamica, "0"},
        {"m.005 (1)", &ImprimirEtiquetasPrototipo5, "0"},
        {"m.005 (2)", &ImprimirEtiquetasPrototipo4, "0"},
        {"m.005 (3)", &ImprimirEtiquetasM005_3, "0"},
        {"U.S. label", &ImprimirEtiquetasUSA, "9"},
        {"U.S. card list", [](LabelContext& c) { return ImprimirListadoUSA(c, true); }, "9"},
    };
    return all;
}

// The load `h` as `layout` prints it, with the empty detail tables of its
// 28 cells.
LayoutOutcome layOut(const HandLoad& h, const RuleLayout& layout)
{
    std::vector<MemTable> det(28);
    for (MemTable& t : det)
        CreateRecargacDSDet(t);
    LabelInput in = h.input();
    in.EtiDet = &det;
    LabelContext ctx(nullptr, h.settings, in);
    ctx.setRows(h.load, h.patient, h.preparer);
    return layout(ctx);
}

// A load of one blistered and one outside medication, both on `rule`,
// printed by `layout`.
LayoutOutcome printRule(const RuleLayoutCase& l, const QString& rule)
{
    HandLoad h;
    h.settings.Pais = QLatin1String(l.pais);
    h.load.insert(QStringLiteral("toma"), 0);
    h.blister(QStringLiteral("700115"), QStringLiteral("700115 SINTROM 4 MG 20 COMPRIMIDOS"), 7, rule);
    h.outside(QStringLiteral("6000017"), QStringLiteral("6000017 ACFOL 5 MG"), rule);
    EXPECT_EQ(h.rec.value(0, QStringLiteral("posologia")).toString(), rule) << "the print table keeps it whole";
    return layOut(h, l.layout);
}

TEST(WholePosology, ALongWeeklyRuleIsPrintedWholeByEveryLayout)
{
    const QString rule = longWeeklyRule();
    ASSERT_GE(rule.size(), 145) << rule.toStdString();
    ASSERT_TRUE(rule.endsWith(QStringLiteral(" DOM"))) << rule.toStdString();
    QTemporaryDir dir;
    for (const RuleLayoutCase& l : ruleLayouts()) {
        SCOPED_TRACE(l.name);
        const LayoutOutcome o = printRule(l, rule);
        EXPECT_TRUE(o.ok) << o.error.toStdString();
        if (!o.ok)
            continue;
        const QStringList tokens = pdfTokens(o.document, dir, QString::fromLatin1(l.name).replace(u' ', u'_'));
        EXPECT_TRUE(printsWhole(tokens, rule));
    }
}

// A weekly rule whose seven days differ, each day's amounts in halves and
// quarters, as a pharmacist types one for an anticoagulant: about 130
// characters in words.
QString sevenDayRule()
{
    return weeklyRuleInWords({"0,5-0,25-0,5-0,25", "1,5-0,25-1-0,5", "1-0,5-0,5-0,25", "0,25-1-0,5-1,5", "2-0,5-0,25-1",
                              "1-0-0,5-0,25", "0,5-1-0-1"});
}

// Where a printed rule pairs a day's name with another day's amounts: a
// line that starts the rule's words with a day's name (its amounts left on
// the line above) and goes on with amounts, which can only be the next
// day's (the rule reads "1-0-0-0 LUN; 2-0-0-0 MAR"). Each fault names its
// page and the words.
QStringList daysPairedWithOtherAmounts(const Document& doc, const QTemporaryDir& dir, const QString& name,
                                       const QString& rule)
{
    QStringList days, amounts;
    for (const QString& group : rule.split(QStringLiteral("; "))) {
        const QStringList words = group.split(u' ', Qt::SkipEmptyParts);
        amounts << words.value(0) << FormatearFraccion(words.value(0));
        for (qsizetype i = 1; i < words.size(); ++i)
            days << words.at(i) << words.at(i) + u';';
    }
    const QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
    QString error;
    EXPECT_TRUE(writePdf(doc, pdf, &error)) << error.toStdString();
    QStringList faults;
    for (int page = 1; page <= int(doc.pages.size()); ++page) {
        const std::vector<PdfWord> words = pdfWords(pdf, page);
        // The nearest word before or after `w` on its line.
        const auto neighbour = [&words](const PdfWord& w, bool after) {
            const PdfWord* best = nullptr;
            for (const PdfWord& o : words) {
                if (&o == &w || std::abs(o.mm.center().y() - w.mm.center().y()) >= w.mm.height() / 2)
                    continue;
                if (after && o.mm.left() >= w.mm.right() - 0.01 && (!best || o.mm.left() < best->mm.left()))
                    best = &o;
                if (!after && o.mm.right() <= w.mm.left() + 0.01 && (!best || o.mm.right() > best->mm.right()))
                    best = &o;
            }
            return best;
        };
        for (const PdfWord& w : words) {
            if (!days.contains(w.text))
                continue;
            const PdfWord* before = neighbour(w, false);
            const PdfWord* next = neighbour(w, true);
            const bool ownAmountsBefore = before && (amounts.contains(before->text) || days.contains(before->text));
            if (!ownAmountsBefore && next && amounts.contains(next->text))
                faults << QStringLiteral("page %1: \"%2 %3\"").arg(page).arg(w.text, next->text);
        }
    }
    return faults;
}

// A rule too long for its line goes on to the next after a day's amounts
// and name, never between them: on every layout that prints one, the
// administration chart among them, no line starts with one day's name and
// goes on with the next day's amounts.
TEST(WholePosology, EveryLayoutBreaksAWeeklyRuleAfterADay)
{
    QTemporaryDir dir;
    for (const QString& rule : {sevenDayRule(), longWeeklyRule()}) {
        SCOPED_TRACE(rule.toStdString());
        ASSERT_GE(rule.size(), 125);
        for (const RuleLayoutCase& l : ruleLayouts()) {
            SCOPED_TRACE(l.name);
            const LayoutOutcome o = printRule(l, rule);
            ASSERT_TRUE(o.ok) << o.error.toStdString();
            const QString file = QString::fromLatin1(l.name).replace(u' ', u'_');
            EXPECT_TRUE(printsWhole(pdfTokens(o.document, dir, file), rule));
            const QStringList faults = daysPairedWithOtherAmounts(o.document, dir, file, rule);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("; ")).toStdString();
        }
        MemTable t;
        CreateMarChart(t);
        t.append({{QStringLiteral("IDPaciente"), 1},
                  {QStringLiteral("Nombre"), QStringLiteral("GOMEZ, EVA")},
                  {QStringLiteral("IDmedicamento"), QStringLiteral("700115")},
                  {QStringLiteral("medicamento"), QStringLiteral("SINTROM 4 MG")},
                  {QStringLiteral("Dosis_text"), rule},
                  {QStringLiteral("WD1"), QDate(2027, 3, 1)}});
        const Document chart = ImprimirMarChart(t, 0, 0, LabelSettings(), QDate(2027, 3, 1));
        EXPECT_TRUE(printsWhole(pdfTokens(chart, dir, QStringLiteral("chart")), rule));
        const QStringList faults = daysPairedWithOtherAmounts(chart, dir, QStringLiteral("chart"), rule);
        EXPECT_TRUE(faults.isEmpty()) << "administration chart: " << faults.join(QStringLiteral("; ")).toStdString();
    }
}

// A rule carried over several cells or slots of a label is one
// medication: its total prints once, not once a piece (two totals read as
// twice the tablets).
TEST(WholePosology, ARuleOverSeveralCellsPrintsTheTotalOnce)
{
    QTemporaryDir dir;
    const QString rule = longWeeklyRule();
    for (const RuleLayoutCase& l : ruleLayouts()) {
        const QString name = QString::fromLatin1(l.name);
        if (!name.contains(QLatin1String("prototype")) && name != QLatin1String("m.005 (2)"))
            continue;
        SCOPED_TRACE(l.name);
        const LayoutOutcome o = printRule(l, rule);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        int cells = 0;
        for (const Page& p : o.document.pages)
            for (const Item& i : p.items)
                cells += i.name.startsWith(QLatin1String("MED1_")) ? 1 : 0;
        ASSERT_GT(cells, 1) << "the rule goes on over several cells";
        const QStringList tokens = pdfTokens(o.document, dir, QString(name).replace(u' ', u'_'));
        EXPECT_EQ(tokens.filter(QRegularExpression(QStringLiteral("^CANT"))).size(), 1)
            << tokens.join(u' ').toStdString();
        EXPECT_TRUE(printsWhole(tokens, rule));
    }
}

// The console label's record of one patient's blister.
ConsoleLabelRecord consoleRecord()
{
    ConsoleLabelRecord r;
    r.Nombre = QStringLiteral("GOMEZ, EVA");
    r.NumBlister = QStringLiteral("00120050");
    r.QR = QStringLiteral("0000012005025063000000000000000000000000000000");
    return r;
}

// That patient's administration chart of one medication on `rule`, from
// the week of 1 March 2027.
Document marChart(const QString& id, const QString& medicine, const QString& rule)
{
    MemTable t;
    CreateMarChart(t);
    t.append({{QStringLiteral("IDPaciente"), 1},
              {QStringLiteral("Nombre"), QStringLiteral("GOMEZ, EVA")},
              {QStringLiteral("IDmedicamento"), id},
              {QStringLiteral("medicamento"), medicine},
              {QStringLiteral("Dosis_text"), rule},
              {QStringLiteral("WD1"), QDate(2027, 3, 1)}});
    return ImprimirMarChart(t, 0, 0, LabelSettings(), QDate(2027, 3, 1));
}

// The console's label and the administration chart take their own tables.
TEST(WholePosology, TheConsolesLabelAndTheAdministrationChartPrintItWhole)
{
    const QString rule = longWeeklyRule();
    QTemporaryDir dir;
    const ConsoleLabelRecord r = consoleRecord();
    const QList<ConsoleLabelLine> blister{
        {QStringLiteral("700115 SINTROM 4 MG"), QStringLiteral("4 MG"), rule, QStringLiteral("700115")}};
    const QList<ConsoleLabelLine> others{{QStringLiteral("6000017 ACFOL"), QStringLiteral("5 MG"), rule, QString()}};
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "in the blister" : "outside");
        const ConsoleLabelOutcome out = EtiquetaDosarion(&r, inside ? &blister : nullptr, inside ? nullptr : &others,
                                                         Qt::white, ConsoleLabelSettings());
        EXPECT_TRUE(printsWhole(pdfTokens(out.document, dir, QStringLiteral("console")), rule));
    }

    EXPECT_TRUE(printsWhole(pdfTokens(marChart(QStringLiteral("700115"), QStringLiteral("SINTROM 4 MG"), rule), dir,
                                      QStringLiteral("chart")),
                            rule));
}

// The type a word is set in, read from its box on the PDF: its extent
// across its line (a turned word's box is as wide as its type; a letter or
// two turned at any angle are at least as tall as their type).
double typeHeightMm(const PdfWord& w)
{
    if (w.text.size() <= 2)
        return std::max(w.mm.width(), w.mm.height());
    return w.mm.height() > w.mm.width() ? w.mm.width() : w.mm.height();
}

// The words of a PDF set smaller than 5 pt, each with its page. A word's
// box is as tall as its face's ascent and descent: 1.97 mm at 5 pt for the
// Liberation faces (2 mm for the mono), 1.87 mm at 4.75 pt.
QStringList wordsUnderFivePoints(const Document& doc, const QTemporaryDir& dir, const QString& name)
{
    const QString pdf = dir.filePath(name + QStringLiteral("-type.pdf"));
    QString error;
    EXPECT_TRUE(writePdf(doc, pdf, &error)) << error.toStdString();
    QStringList small;
    for (int page = 1; page <= int(doc.pages.size()); ++page)
        for (const PdfWord& w : pdfWords(pdf, page))
            if (typeHeightMm(w) < 1.93)
                small << QStringLiteral("page %1: \"%2\" %3 mm").arg(page).arg(w.text).arg(typeHeightMm(w), 0, 'f', 2);
    return small;
}

// A full load as a pharmacy prints one: a long catalogue name on a rule
// that differs on all seven days, in the blister and outside it, among
// ordinary medication that fills the lists.
LayoutOutcome printLongLoad(const RuleLayoutCase& l, const QString& name, const QString& rule, bool lots)
{
    HandLoad h;
    h.settings.Pais = QLatin1String(l.pais);
    h.settings.iprintLotecadu = lots ? 1 : 0;
    h.load.insert(QStringLiteral("toma"), 0);
    h.blister(QStringLiteral("712345"), name, 14, rule, QStringLiteral("COMPRIMIDO RECUBIERTO BLANCO OVALADO"));
    h.lot(QStringLiteral("712345"), name, QStringLiteral("MS2701"), QStringLiteral("05/2028"));
    for (int i = 0; i < 6; ++i) {
        const QString id = QString::number(650100 + i);
        const QString med = QStringLiteral("%1 ENALAPRIL CINFA %2 MG 28 COMPRIMIDOS EFG").arg(id).arg(5 + 5 * i);
        h.blister(id, med, 14, QStringLiteral("1-0-1-0"));
        h.lot(id, med, QStringLiteral("E26%1").arg(i), QStringLiteral("01/2028"));
    }
    h.outside(QStringLiteral("6000017"), name, rule);
    h.outside(QStringLiteral("6000025"), QStringLiteral("6000025 VENTOLIN 100 MCG INHALADOR"),
              QStringLiteral("SI PRECISA"));
    return layOut(h, l.layout);
}

// No print sets a word smaller than 5 pt: a load of the longest names and
// rules a pharmacy types prints on every layout, every word of them on
// the page and none under 5 pt (what is longer than its box goes on to
// further lines, cells or sheets), with and without the lot lists.
// Disabled until the layouts that still shrink to 4 pt (see kFloorPoints)
// wrap or continue instead: at a 5 pt floor they refuse this load.
TEST(SmallestType, DISABLED_EveryLayoutPrintsEveryWordAtFivePointsOrMore)
{
    const QString longName = QStringLiteral(
        "712345 METFORMINA/SITAGLIPTINA STADA 50 MG/1000 MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG");
    QTemporaryDir dir;
    for (const QString& rule : {sevenDayRule(), longWeeklyRule()}) {
        SCOPED_TRACE(rule.toStdString());
        for (const bool lots : {false, true}) {
            SCOPED_TRACE(lots ? "with lots" : "without lots");
            for (const RuleLayoutCase& l : ruleLayouts()) {
                SCOPED_TRACE(l.name);
                const LayoutOutcome o = printLongLoad(l, longName, rule, lots);
                EXPECT_TRUE(o.ok) << o.error.toStdString();
                if (!o.ok)
                    continue;
                const QString file = QString::fromLatin1(l.name).replace(u' ', u'_');
                const QStringList small = wordsUnderFivePoints(o.document, dir, file);
                EXPECT_TRUE(small.isEmpty()) << small.join(QStringLiteral("; ")).toStdString();
                const QStringList tokens = pdfTokens(o.document, dir, file);
                EXPECT_TRUE(printsWhole(tokens, rule));
                // The name as the layout names it (the U.K. and U.S. ones
                // without its code).
                EXPECT_TRUE(printsWhole(tokens, longName.mid(7)));
            }
        }
    }

    // The console's label and the administration chart, of their own tables.
    const QString rule = sevenDayRule();
    const ConsoleLabelRecord r = consoleRecord();
    QList<ConsoleLabelLine> blister{
        {longName, QStringLiteral("COMPRIMIDO RECUBIERTO"), rule, QStringLiteral("712345")}};
    for (int i = 0; i < 6; ++i)
        blister.append({QStringLiteral("%1 ENALAPRIL CINFA 20 MG 28 COMPRIMIDOS EFG").arg(650100 + i),
                        QStringLiteral("COMPRIMIDO"), QStringLiteral("1-0-1-0"), QString::number(650100 + i)});
    const QList<ConsoleLabelLine> others{{longName, QStringLiteral("5 MG"), rule, QString()}};
    const ConsoleLabelOutcome console = EtiquetaDosarion(&r, &blister, &others, Qt::white, ConsoleLabelSettings());
    const Document chart = marChart(QStringLiteral("712345"), longName, rule);
    for (const auto& [name, doc] :
         {std::pair<const char*, const Document*>{"console label", &console.document}, {"chart", &chart}}) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name).replace(u' ', u'_');
        const QStringList small = wordsUnderFivePoints(*doc, dir, file);
        EXPECT_TRUE(small.isEmpty()) << small.join(QStringLiteral("; ")).toStdString();
        const QStringList tokens = pdfTokens(*doc, dir, file);
        EXPECT_TRUE(printsWhole(tokens, rule));
        EXPECT_TRUE(printsWhole(tokens, longName.mid(7)));
    }
}

// A United Kingdom pharmacy keeps no stock for its patients; its lists put
// the total in front of a name, and its packs' lots are scanned when they
// are loaded. Read back from the printed page: the total stands apart from
// the name ("7 AMLODIPINE", never "7AMLODIPINE"), and the lot and expiry
// strip lists the scanned lot (never the no-lot mark).
TEST(UkLabels, TheTotalStandsApartAndTheScannedLotIsListed)
{
    QTemporaryDir dir;
    using Layout = std::function<LayoutOutcome(LabelContext&)>;
    const struct {
        const char* name;
        Layout layout;
        bool lots; // the layout has a lot and expiry list
    } layouts[] = {
        {"m.000 reference", &ImprimirEtiquetas, true},
        {"m.001", &ImprimirEtiquetas002, true},
        {"m.002", &ImprimirEtiquetas003, true},
        {"m.003", &ImprimirEtiquetas004, true},
        {"summary", [](LabelContext& c) { return ImprimirResumenCompleto(c, true); }, true},
        {"round lid", [](LabelContext& c) { return ImprimirEtiquetaTapaRedonda(c, true, true); }, false},
        {"round A4", &ImprimirEtiquetaA4Redonda, false},
        {"m.005 (1)", &ImprimirEtiquetasPrototipo5, false},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        HandLoad h;
        h.settings.Pais = QStringLiteral("3");
        h.settings.iDatMedOb = 1;
        h.settings.iprintLotecadu = 1;
        h.patient.insert(QStringLiteral("IConInven"), 0);
        h.load.insert(QStringLiteral("toma"), 0);
        h.blister(QStringLiteral("5001"), QStringLiteral("AMLODIPINE 5MG 28 TABLETS"), 7,
                  QStringLiteral("1 EACH MORNING"));
        h.lot(QStringLiteral("5001"), QStringLiteral("AMLODIPINE 5MG 28 TABLETS"), QStringLiteral("AM2601"),
              QStringLiteral("01/2027"));
        h.lot(QStringLiteral("6001"), QStringLiteral("BISOPROLOL 5MG"), QStringLiteral("*****"),
              QStringLiteral("*******"));
        const LayoutOutcome o = layOut(h, l.layout);
        ASSERT_TRUE(o.ok) << o.error.toStdString();
        const QStringList tokens = pdfTokens(o.document, dir, QStringLiteral("uk"));
        const qsizetype at = tokens.indexOf(QStringLiteral("AMLODIPINE"));
        ASSERT_GE(at, 1) << tokens.join(u' ').toStdString();
        EXPECT_FALSE(tokens.join(u' ').contains(QStringLiteral("7AMLODIPINE"))) << tokens.join(u' ').toStdString();
        if (l.lots) {
            EXPECT_TRUE(tokens.contains(QStringLiteral("AM2601"))) << tokens.join(u' ').toStdString();
            EXPECT_FALSE(tokens.contains(QStringLiteral("BISOPROLOL"))) << "a pack without its lot is not listed";
        }
    }
}

} // namespace
} // namespace qorv::labels::test
