// Prints sent through a real CUPS queue whose printer cannot print within
// 6 mm of the paper's edges (as most office printers' PPDs declare, custom
// paper sizes allowed): the job's ink is measured with ghostscript's bbox
// device and must land exactly where the program's own PDF puts it, inside
// the printable area. The test runs its own cupsd on a private unix socket
// (no network port), with a queue that writes each job to a file.
#include "../LabelFixture.h"
#include "../PdfTools.h"
#include "support/PrivateCups.h"
#include "support/WaitFor.h"

#include "labels/LabelDesign.h"
#include "labels/LabelLayouts.h"
#include "labels/Render.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/PrintChoiceDialog.h"
#include "labels/ui/PrinterOutput.h"
#include "support/ModalHooks.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qorv::labels {
namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
// 17 pt (6 mm) on every side.
constexpr double kMarginPt = 17;

using qorv::test::PrivateCups;

// The ink of each page of a PDF or PostScript file, in points from the
// paper's bottom-left corner, as ghostscript's bbox device measures it.
std::vector<QRectF> inkOf(const QString& file)
{
    QProcess gs;
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.start(QStringLiteral("gs"),
             {QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dSAFER"),
              QStringLiteral("-sDEVICE=bbox"), file});
    gs.waitForStarted(qorv::test::faultLimitMs());
    gs.waitForFinished(qorv::test::faultLimitMs(120000));
    std::vector<QRectF> pages;
    static const QRegularExpression re(
        QStringLiteral("%%HiResBoundingBox: ([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+)"));
    for (auto it = re.globalMatch(QString::fromLocal8Bit(gs.readAll())); it.hasNext();) {
        const auto m = it.next();
        pages.push_back(QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                               QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return pages;
}

// The size of each page of a PDF, in points, as pdfinfo reads it.
std::vector<QSizeF> pageSizesPt(const QString& pdf)
{
    const QString info = test::runTool(
        QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("999"), pdf});
    static const QRegularExpression re(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    std::vector<QSizeF> out;
    for (auto it = re.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        out.push_back(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return out;
}

// Where ink of a landscape page (`rect`, on a page `widthPt` wide) lies
// when the page goes through the printer turned onto portrait paper: the
// paper's x is the page's y, its y the page's width less its x.
QRectF turnedOntoPortrait(const QRectF& rect, double widthPt)
{
    return QRectF(QPointF(rect.top(), widthPt - rect.right()), QPointF(rect.bottom(), widthPt - rect.left()));
}

// The printable area of paper of `sizePt`.
QRectF printableArea(const QSizeF& sizePt)
{
    return QRectF(QPointF(0, 0), sizePt).adjusted(kMarginPt, kMarginPt, -kMarginPt, -kMarginPt);
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("%1,%2 - %3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

class PrinterQueue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_skip = qorv::test::privateCupsMissing();
        if (!s_skip.isEmpty())
            return;
        s_cups = new PrivateCups;
        s_startError = s_cups->start();
        s_cups->useForThisProcess();
    }
    static void TearDownTestSuite()
    {
        delete s_cups;
        s_cups = nullptr;
    }
    void SetUp() override
    {
        if (!s_skip.isEmpty())
            GTEST_SKIP() << s_skip.toStdString();
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
    }

    // Prints through the queue; the job's output file.
    QString printed(const Document& doc)
    {
        QFile::remove(s_cups->output());
        PrinterOutput out;
        out.installed = [] { return QStringList{QStringLiteral("QorvMargins")}; };
        QString error;
        const bool sent = out.print(doc, QStringLiteral("QorvMargins"), false, &error);
        EXPECT_TRUE(sent) << error.toStdString();
        if (!sent)
            return {};
        EXPECT_TRUE(s_cups->waitForJobs()) << s_cups->errorLog().toStdString();
        return s_cups->output();
    }

    static inline PrivateCups* s_cups = nullptr;
    static inline QString s_skip;
    static inline QString s_startError;
};

Document page(const QSizeF& sizeMm, std::vector<Item> items, const QString& title = QStringLiteral("Prueba"))
{
    Document d;
    d.title = title;
    Page p;
    p.sizeMm = sizeMm;
    for (Item& i : items)
        p.add(std::move(i));
    d.pages.push_back(std::move(p));
    return d;
}

// A page whose ink lies inside the printable area prints where its PDF puts
// it: on an A5 label turned landscape, an A4 list and a custom card.
TEST_F(PrinterQueue, APrintLandsWhereItsPdfPutsIt)
{
    const struct {
        const char* what;
        QSizeF size;
    } cases[] = {{"A5 landscape", QSizeF(210, 148)}, {"A4", QSizeF(210, 297)}, {"card 100 x 60", QSizeF(100, 60)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QSizeF s = c.size;
        Item frame = shapeItem(QStringLiteral("marco"), QRectF(10, 10, s.width() - 30, s.height() - 25),
                               ShapeKind::Rectangle, 0.5);
        Item text = textItem(QStringLiteral("texto"), QRectF(15, 15, 60, 8), QStringLiteral("ENALAPRIL 5MG"),
                             FontSpec{QStringLiteral("Arial"), 12, true});
        const Document doc = page(s, {frame, text});
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("own.pdf"));
        ASSERT_TRUE(writePdf(doc, pdf, nullptr));
        std::vector<QRectF> want = inkOf(pdf);
        const QString job = printed(doc);
        const std::vector<QRectF> got = inkOf(job);
        const std::vector<QSizeF> paper = pageSizesPt(job);
        ASSERT_EQ(want.size(), 1u);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(paper.size(), 1u);
        // The paper is the page's size, turned for a landscape page.
        const QSizeF sizePt = s * kPtPerMm;
        const bool turned = s.width() > s.height() && paper[0].width() < paper[0].height();
        EXPECT_NEAR(paper[0].width(), turned ? sizePt.height() : sizePt.width(), 1.0);
        EXPECT_NEAR(paper[0].height(), turned ? sizePt.width() : sizePt.height(), 1.0);
        if (turned)
            want[0] = turnedOntoPortrait(want[0], sizePt.width());
        EXPECT_NEAR(got[0].left(), want[0].left(), 1.0)
            << rectText(got[0]).toStdString() << " / " << rectText(want[0]).toStdString();
        EXPECT_NEAR(got[0].top(), want[0].top(), 1.0)
            << rectText(got[0]).toStdString() << " / " << rectText(want[0]).toStdString();
        EXPECT_NEAR(got[0].right(), want[0].right(), 1.0);
        EXPECT_NEAR(got[0].bottom(), want[0].bottom(), 1.0);
    }
}

// A page designed up to the paper's edges is kept inside what the printer
// prints, measured on the job's own ink.
TEST_F(PrinterQueue, InkDesignedToTheEdgesStaysInsideThePrintableArea)
{
    const QSizeF s(210, 148);
    const Document doc = page(
        s,
        {shapeItem(QStringLiteral("marco"), QRectF(1, 1, s.width() - 2, s.height() - 2), ShapeKind::Rectangle, 0.5),
         textItem(QStringLiteral("texto"), QRectF(2, 2, 80, 8), QStringLiteral("ESQUINA"),
                  FontSpec{QStringLiteral("Arial"), 12, true})});
    const QString job = printed(doc);
    const std::vector<QRectF> got = inkOf(job);
    const std::vector<QSizeF> paper = pageSizesPt(job);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(paper.size(), 1u);
    const QRectF area = printableArea(paper[0]);
    EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(got[0]))
        << rectText(got[0]).toStdString() << " in " << rectText(area).toStdString();
    // Moved in and set smaller only as much as it must: it spans the area
    // one way.
    EXPECT_GT(std::max(got[0].width() / area.width(), got[0].height() / area.height()), 0.99)
        << rectText(got[0]).toStdString() << " in " << rectText(area).toStdString();
}

// A designed label whose 40-line list reaches the paper's foot prints whole
// through the printer: what no longer fits its page continues on a sheet of
// its own, every line on paper and inside the printable area.
TEST_F(PrinterQueue, ALongDesignedListContinuesInsideThePrintableArea)
{
    test::HandLoad h;
    QStringList want;
    for (int i = 1; i <= 40; ++i) {
        const QString n = QString::number(i).rightJustified(2, u'0');
        h.blister(QString::number(800 + i), QString::number(800 + i) + QStringLiteral(" FARMACO") + n, 7,
                  QStringLiteral("1-0-0-0"));
        want << QStringLiteral("FARMACO") + n;
    }
    LabelDesign d;
    d.code = QStringLiteral("BORDE");
    d.description = QStringLiteral("Al borde");
    // A heading at the top and the list from mid-page down to the foot: the
    // whole page is set smaller to fit the printable area, and the list,
    // already near the smallest type, no longer holds all its lines.
    DesignElement heading = newElement(ElementKind::Literal, QStringLiteral("LI_1"), 0, 0, 400, 24);
    heading.lit = QStringLiteral("MEDICACION DE LA SEMANA");
    heading.font = 12;
    DesignElement list = newElement(ElementKind::MedicationList, QStringLiteral("LS_2"), 20, 300, 700, 40);
    list.dbField = QStringLiteral("0");
    d.elements = {heading, list};
    LabelContext ctx = h.context();
    const LayoutOutcome o = ImprimirEtiquetaDinamica(ctx, d);
    ASSERT_TRUE(o.ok) << o.error.toStdString();
    const QString job = printed(o.document);
    const QString text = test::pdfText(job);
    for (const QString& w : want)
        EXPECT_EQ(text.count(w), 1) << w.toStdString();
    const std::vector<QRectF> got = inkOf(job);
    const std::vector<QSizeF> paper = pageSizesPt(job);
    ASSERT_GE(got.size(), 2u) << "the list goes on to a second sheet";
    ASSERT_EQ(paper.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const QRectF area = printableArea(paper[i]);
        EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(got[i]))
            << "sheet " << i + 1 << ": " << rectText(got[i]).toStdString() << " in " << rectText(area).toStdString();
    }
}

// The preview's IMPRIMIR asks in the program's own printer dialog (never
// Qt's, which lists the home folder as it opens): the installed printers
// with the system's default chosen, the copies and the pages. The pages
// chosen, and only those, reach the queue.
TEST_F(PrinterQueue, ThePreviewPrintsThePagesChosenInItsPrinterDialog)
{
    Document doc;
    doc.title = QStringLiteral("TRES PAGINAS");
    for (int n = 1; n <= 3; ++n) {
        Page p;
        p.sizeMm = QSizeF(100, 60);
        p.add(textItem(QStringLiteral("texto"), QRectF(15, 15, 60, 8), QStringLiteral("PAGINA %1").arg(n),
                       FontSpec{QStringLiteral("Arial"), 12, true}));
        doc.pages.push_back(std::move(p));
    }
    LabelPreviewDialog preview(doc);
    QFile::remove(s_cups->output());
    QString chosenFirst;
    qorv::test::whenModal([&chosenFirst](QWidget* w) {
        auto* dlg = qobject_cast<TDlgImprimir*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        chosenFirst = dlg->cbImpresora->currentText();
        EXPECT_EQ(dlg->edtCopias->value(), 1);
        EXPECT_TRUE(dlg->rbTodas->isChecked());
        dlg->edtDesde->setValue(2);
        dlg->edtHasta->setValue(2);
        EXPECT_TRUE(dlg->rbPaginas->isChecked());
        if (const QByteArray dir = qgetenv("QORV_SCREENSHOTS"); !dir.isEmpty())
            dlg->grab().save(QString::fromUtf8(dir) + QStringLiteral("/print-dialog.png"));
        dlg->Aceptar->click();
    });
    ASSERT_TRUE(preview.printWithDialog());
    EXPECT_EQ(chosenFirst, QStringLiteral("QorvMargins"));
    ASSERT_TRUE(s_cups->waitForJobs()) << s_cups->errorLog().toStdString();
    const QString text = test::runTool(QStringLiteral("pdftotext"), {s_cups->output(), QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QLatin1String("PAGINA 2"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("PAGINA 1"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("PAGINA 3"))) << text.toStdString();

    // Cancelled, nothing goes.
    QFile::remove(s_cups->output());
    qorv::test::whenModal([](QWidget* w) { w->close(); });
    EXPECT_FALSE(preview.printWithDialog());
    EXPECT_EQ(preview.outputs, 1);
}

} // namespace
} // namespace qorv::labels
