// The printed compliance chart has what the screen's has: the scale with
// its values, an axis with each load's start date, the area of the
// percentages and the red control line. Read back from the PDF.
#include "labels/PdfTools.h"
#include "labels/Render.h"
#include "validation/ComplianceReport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qorv {
namespace {

TEST(ComplianceReport, ThePrintedChartHasItsScaleDatesAndLines)
{
    const QDate today = QDate::currentDate();
    for (const int loads : {1, 5, 16}) {
        SCOPED_TRACE(loads);
        CompliancePatient p;
        p.summary.refPaciente = QStringLiteral("P-7");
        p.summary.nombre = QStringLiteral("Rosa Gil");
        QStringList dates;
        for (int i = 0; i < loads; ++i) { // newest first
            LoadComplianceRow r;
            r.finicio = today.addDays(-7 * i - 6);
            r.ffin = today.addDays(-7 * i);
            r.porCumpli = 60 + (i * 7) % 40;
            r.lineaControl = 80;
            r.refRecarga = 100 + i;
            p.loads.push_back(r);
            dates << r.finicio.toString(QStringLiteral("dd/MM/yy"));
        }
        const labels::Document doc = PrintQRCumplimiento({p}, labels::LabelSettings{}, today);
        ASSERT_FALSE(doc.pages.empty());
        const labels::Page& page = doc.pages.front();
        const labels::Item* area = page.find(QStringLiteral("ChartArea"));
        const labels::Item* control = page.find(QStringLiteral("ChartControl"));
        const labels::Item* axes = page.find(QStringLiteral("ChartAxes"));
        ASSERT_TRUE(area && control && axes);
        EXPECT_EQ(control->color, QColor(Qt::red));
        EXPECT_FALSE(area->path.isEmpty());

        if (const QString shots = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !shots.isEmpty() && loads == 5)
            labels::renderImage(page, 100).save(shots + QStringLiteral("/compliance-report.png"));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("c.pdf"));
        ASSERT_TRUE(labels::writePdf(doc, pdf, nullptr));
        const auto words = labels::test::pdfWords(pdf);
        // The scale's values down the left of the axes, in order.
        std::vector<double> scaleY;
        for (const QString v : {QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("60"), QStringLiteral("40"),
                                QStringLiteral("20"), QStringLiteral("0")}) {
            double y = -1;
            for (const labels::test::PdfWord& w : words)
                if (w.text == v && w.mm.right() <= axes->box.left() + 0.5 && w.mm.top() < axes->box.bottom())
                    y = w.mm.center().y();
            EXPECT_GE(y, 0) << v.toStdString() << " missing on the scale";
            scaleY.push_back(y);
        }
        EXPECT_TRUE(std::is_sorted(scaleY.begin(), scaleY.end())) << "0 at the foot, 100 at the top";
        // Each load's start date under the axes, oldest at the left.
        double lastX = -1;
        for (int i = loads - 1; i >= 0; --i) {
            const QString want = dates.at(i);
            double x = -1;
            for (const labels::test::PdfWord& w : words)
                if (w.text == want && w.mm.top() >= axes->box.bottom() - 0.5 && w.mm.top() < axes->box.bottom() + 16)
                    x = w.mm.center().x();
            ASSERT_GE(x, 0) << want.toStdString() << " missing under the chart";
            EXPECT_GT(x, lastX);
            lastX = x;
        }
    }
}

} // namespace
} // namespace qorv
