// Every label and sheet of a load prints each medication's name whole: a
// name longer than its column or box is set smaller, then wrapped under its
// column, never cut. Read from the display list (the printed texts and
// memo lines of every page), the words of the names' ends included.
#include "LabelFixture.h"

#include "labels/LabelLayouts.h"
#include "labels/LabelText.h"
#include "labels/Render.h"

#include <gtest/gtest.h>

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
