// The printed compliance chart has what the screen's has: the scale with
// its values, an axis with each load's start date, the area of the
// percentages and the red control line. Read back from the PDF.
#include "labels/PdfTools.h"
#include "labels/Render.h"
#include "support/ReportCaptionCheck.h"
#include "validation/ComplianceReport.h"

#include <QLineF>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Two sources are checked: the chart's items in the laid-out page, then the words of the written
// PDF. The words carry no item names, so they are recognised by text and by their place in
// millimetres relative to the box of ChartAxes.
TEST(ComplianceReport, ThePrintedChartHasItsScaleDatesAndLines)
{
    // Read once and used both for the loads and as the report's date, so the expected date texts
    // stay consistent whatever day the test runs.
    const QDate today = QDate::currentDate();
    // A single load is the edge case where the area has one value to draw, yet its path must not
    // be empty. Sixteen put many dates side by side under the axis.
    for (const int loads : {1, 5, 16}) {
        SCOPED_TRACE(loads);
        CompliancePatient p;
        p.summary.refPaciente = QStringLiteral("P-7");
        p.summary.nombre = QStringLiteral("Rosa Gil");
        QStringList dates;
        for (int i = 0; i < loads; ++i) { // newest first
            LoadComplianceRow r;
            // Seven-day loads that meet without overlapping: i = 0 runs from today - 6 to today, i
            // = 1 from today - 13 to today - 7.
            r.finicio = today.addDays(-7 * i - 6);
            r.ffin = today.addDays(-7 * i);
            // Stays between 60 and 99 and crosses the control line at 80: i = 2 gives 74, i = 3
            // gives 81, and i = 6 wraps to 62.
            r.porCumpli = 60 + (i * 7) % 40;
            r.lineaControl = 80;
            r.refRecarga = 100 + i;
            p.loads.push_back(r);
            // Filled in step with p.loads, so dates.at(i) belongs to load i and the last entry is
            // the oldest.
            dates << r.finicio.toString(QStringLiteral("dd/MM/yy"));
        }
        const labels::Document doc = PrintQRCumplimiento({p}, labels::LabelSettings{}, today);
        // Fatal, because front() on an empty page list is undefined.
        ASSERT_FALSE(doc.pages.empty());
        const labels::Page& page = doc.pages.front();
        const labels::Item* area = page.find(QStringLiteral("ChartArea"));
        const labels::Item* control = page.find(QStringLiteral("ChartControl"));
        const labels::Item* axes = page.find(QStringLiteral("ChartAxes"));
        // Also fatal, since the three pointers are dereferenced from here on.
        ASSERT_TRUE(area && control && axes);
        EXPECT_EQ(control->color, QColor(Qt::red));
        EXPECT_FALSE(area->path.isEmpty());

        // A picture is saved for the five-load case when the variable names a folder. Nothing is
        // asserted about it, so the outcome of the test does not depend on it.
        if (const QString shots = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !shots.isEmpty() && loads == 5)
            labels::renderImage(page, 100).save(shots + QStringLiteral("/compliance-report.png"));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("c.pdf"));
        ASSERT_TRUE(labels::writePdf(doc, pdf, nullptr));
        const auto words = labels::test::pdfWords(pdf);
        // The scale's values down the left of the axes, in order.
        std::vector<double> scaleY;
        // Listed from top to bottom. Page y grows downwards, so a correct scale gives rising y
        // values in this order.
        for (const QString& v : {QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("60"),
                                 QStringLiteral("40"), QStringLiteral("20"), QStringLiteral("0")}) {
            double y = -1;
            // Text alone is not enough to find a scale value: the newest load has the reference
            // 100 and a percentage of 60. A match must therefore end at the left edge of the axes
            // and start above their foot.
            for (const labels::test::PdfWord& w : words)
                if (w.text == v && w.mm.right() <= axes->box.left() + 0.5 && w.mm.top() < axes->box.bottom())
                    y = w.mm.center().y();
            // Needed besides the order check below: if 100 were missing, its -1 at the front would
            // still leave the list sorted.
            EXPECT_GE(y, 0) << v.toStdString() << " missing on the scale";
            scaleY.push_back(y);
        }
        EXPECT_TRUE(std::is_sorted(scaleY.begin(), scaleY.end())) << "0 at the foot, 100 at the top";
        // Each load's start date under the axes, oldest at the left.
        double lastX = -1;
        // Loads are stored newest first, so walking the index down goes from the oldest date to
        // the newest, which is left to right on the axis.
        for (int i = loads - 1; i >= 0; --i) {
            const QString want = dates.at(i);
            double x = -1;
            // The search is limited to a band of 16 mm below the axes, so the same date printed
            // elsewhere on the page is not taken for the axis label.
            for (const labels::test::PdfWord& w : words)
                if (w.text == want && w.mm.top() >= axes->box.bottom() - 0.5 && w.mm.top() < axes->box.bottom() + 16)
                    x = w.mm.center().x();
            ASSERT_GE(x, 0) << want.toStdString() << " missing under the chart";
            // Strictly greater, so two dates centred on the same spot fail too.
            EXPECT_GT(x, lastX);
            lastX = x;
        }
    }
}

// The trend prints as the screen shows it, an arrow (up better, down worse,
// right equal), never a word; after the loads come their footer "%
// CUMPLIMIENTO" and the patient's notes, whole and wrapped without a
// leading blank. Read back from the PDF.
TEST(ComplianceReport, TrendIconFooterAndNotesAfterTheLoads)
{
    const QDate day(2025, 3, 3);
    // The trend code goes in through colorMejoraReal, and the angle is what the drawn outline must
    // show for it.
    const struct {
        int trend;
        double angle; // where the arrow points, degrees counter-clockwise
    } cases[] = {{3, 90}, {2, 270}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trend);
        CompliancePatient p;
        p.summary.refPaciente = QStringLiteral("P-7");
        p.summary.nombre = QStringLiteral("Rosa Gil");
        p.summary.colorMejoraReal = c.trend;
        p.summary.notasPaciente = QStringLiteral(
            "OLVIDA LA TOMA DE LA NOCHE CUANDO CENA FUERA DE CASA; LA HIJA REVISA EL BLISTER "
            "LOS DOMINGOS Y AVISA A LA FARMACIA SI QUEDAN TOMAS SIN HACER EN LA SEMANA ANTERIOR "
            "FINAL");
        for (int i = 0; i < 4; ++i) {
            LoadComplianceRow r;
            r.finicio = day.addDays(-7 * i);
            r.ffin = day.addDays(-7 * i + 6);
            r.porCumpli = 70 + i;
            r.lineaControl = 80;
            r.refRecarga = 200 + i;
            p.loads.push_back(r);
        }
        const labels::Document doc = PrintQRCumplimiento({p}, labels::LabelSettings{}, day);
        // One page is required because the checks below compare heights, which mean nothing
        // between different pages.
        ASSERT_EQ(doc.pages.size(), 1u);
        const labels::Page& page = doc.pages.front();
        const labels::Item* icon = page.find(QStringLiteral("QRImageMejora"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->kind, labels::ItemKind::Shape);
        // The arrow's tip: the corner of its outline farthest from the
        // corners' mean.
        QPointF centre;
        for (int i = 0; i < icon->path.elementCount(); ++i)
            centre += QPointF(icon->path.elementAt(i).x, icon->path.elementAt(i).y) / icon->path.elementCount();
        // Starting at the centre gives a distance of zero, so the first corner away from it
        // replaces this value.
        QPointF tip = centre;
        for (int i = 0; i < icon->path.elementCount(); ++i) {
            const QPointF q(icon->path.elementAt(i).x, icon->path.elementAt(i).y);
            if (QLineF(centre, q).length() > QLineF(centre, tip).length())
                tip = q;
        }
        // Page y grows downwards, hence centre minus tip for the vertical part: a tip straight
        // above the centre gives 90.
        const double angle = std::atan2(centre.y() - tip.y(), tip.x() - centre.x()) * 180 / M_PI;
        // atan2 returns -90 for a downward arrow while the table says 270. The difference of -360
        // folds to 0 here.
        EXPECT_LT(std::abs(std::remainder(angle - c.angle, 360.0)), 5.0) << angle;

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("c.pdf"));
        ASSERT_TRUE(labels::writePdf(doc, pdf, nullptr));
        const auto words = labels::test::pdfWords(pdf);
        double lastLoad = -1, footer = -1, notes = -1, finalWord = -1;
        for (const labels::test::PdfWord& w : words) {
            EXPECT_FALSE(w.text == QStringLiteral("MEJOR") || w.text == QStringLiteral("PEOR")
                         || w.text == QStringLiteral("IGUAL"));
            // The first and last references of the four loads. Taking the lower one works
            // whichever way the rows are ordered.
            if (w.text == QStringLiteral("203") || w.text == QStringLiteral("200"))
                lastLoad = std::max(lastLoad, w.mm.top());
            if (w.text == QStringLiteral("Notas"))
                notes = w.mm.top();
            if (w.text == QStringLiteral("FINAL"))
                finalWord = w.mm.top();
        }
        // The caption comes back as two consecutive words, and the lowest such pair counts.
        // Writing i + 1 < size() also holds for an empty list, where size() - 1 would wrap round.
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i].text == QStringLiteral("%") && words[i + 1].text == QStringLiteral("CUMPLIMIENTO")
                && words[i].mm.top() > footer)
                footer = words[i].mm.top();
        ASSERT_GT(lastLoad, 0);
        EXPECT_GT(footer, lastLoad) << "the loads' footer after the loads";
        EXPECT_GT(notes, footer) << "the notes after the loads' footer";
        // FINAL is the last word of the note, so finding it below the caption shows that the end
        // was not cut off.
        EXPECT_GT(finalWord, notes) << "the notes print whole";
        // Wrapped notes: no line starts with a blank.
        std::vector<QString> noteLines;
        for (const labels::Item& it : page.items)
            if (it.name == QStringLiteral("QRMemo1"))
                for (const QString& l : it.lines)
                    noteLines.push_back(l);
        // The notes must really have wrapped, otherwise the check for leading blanks would prove
        // nothing.
        ASSERT_GT(noteLines.size(), 1u);
        for (const QString& l : noteLines)
            EXPECT_FALSE(l.startsWith(u' ')) << l.toStdString();
    }
}

// The report's fixed captions are translatable form texts.
TEST(ComplianceReport, CaptionsFollowTheLanguageFile)
{
    CompliancePatient p;
    p.summary.refPaciente = QStringLiteral("P-7");
    LoadComplianceRow r;
    r.finicio = QDate(2026, 3, 2);
    r.ffin = QDate(2026, 3, 8);
    r.porCumpli = 90;
    r.lineaControl = 80;
    p.loads.push_back(r);
    // The report is passed as a function, so the helper builds it itself. A row holds the item's
    // name, its language key, the Spanish text and the replacement; trailing blanks belong to the
    // texts.
    test::expectReportCaptionsTranslate(
        [&] { return PrintQRCumplimiento({p}, labels::LabelSettings{}, QDate(2026, 3, 9)); },
        {
            {"LPaciente", "FQRCumplimiento.LPaciente.text", "PACIENTE : ", "PATIENT: "},
            {"LUmbral", "FQRCumplimiento.LUmbral.text", "Umbral de complimiento :", "Threshold:"},
            {"H0", "FQRCumplimiento.H0.text", "F. INICIO", "START"},
            {"LNotas", "FQRCumplimiento.LNotas.text", "Notas : ", "Notes: "},
            {"QRLabel6", "FQRCumplimiento.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
        });
}

} // namespace
} // namespace qorv
