#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/UiTestHelpers.h"
#include "labels/LabelSettings.h"
#include "labels/Render.h"
#include "labels/ReportForm.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/LabelScreens.h"
#include "labels/ui/PrinterOutput.h"
#include "labels/ui/SelectLabelDialog.h"
#include "support/TempProgramFolder.h"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace qorv::labels {
namespace {

// QORV_SCREENSHOT_DIR=docs makes the dialog tests save their pictures.
void screenshot(QWidget& w, const char* name)
{
    const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + u'/' + QLatin1String(name));
}

Document threePages()
{
    Document d;
    d.title = QStringLiteral("Listado");
    for (int i = 0; i < 3; ++i) {
        Page p;
        p.sizeMm = QSizeF(100, 60);
        p.add(textItem(QStringLiteral("t"), QRectF(10, 10, 80, 6), QStringLiteral("Pagina %1").arg(i + 1)));
        d.pages.push_back(p);
    }
    return d;
}

TEST(LabelPreview, PagesAndSaveAsPdf)
{
    test::TempProgramFolder folder;
    LabelPreviewDialog dlg(threePages());
    EXPECT_EQ(dlg.lblPagina->text(), QStringLiteral("1 / 3"));
    EXPECT_FALSE(dlg.btnAnterior->isEnabled());
    QTest::mouseClick(dlg.btnSiguiente, Qt::LeftButton);
    QTest::mouseClick(dlg.btnSiguiente, Qt::LeftButton);
    EXPECT_EQ(dlg.lblPagina->text(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(dlg.btnSiguiente->isEnabled());
    EXPECT_FALSE(dlg.imgPagina->pixmap().isNull());
    dlg.show();
    screenshot(dlg, "label-preview.png");
    const QString f = folder.file(QStringLiteral("out.pdf"));
    EXPECT_TRUE(dlg.saveAs(f));
    EXPECT_TRUE(QFileInfo(f).size() > 0);
    EXPECT_EQ(dlg.outputs, 1);
}

// A run of prints (a category run labels every blister it saves) asks for
// its printer once, before the run or at its first label; every later label
// takes that answer, and a question left unanswered holds the labels for
// the preview rather than lose them.
TEST(LabelPrinter, ARunAsksForItsPrinterOnceAndEveryLabelTakesTheAnswer)
{
    const QStringList inst{QStringLiteral("Office"), QStringLiteral("Zebra")};
    struct Case {
        const char* name;
        bool askedBefore;
        std::optional<QString> answer;
    };
    const Case cases[] = {
        {"the preview, at the first label", false, previewChoice()},
        {"no answer, at the first label", false, std::nullopt},
        {"the preview, before the run", true, previewChoice()},
        {"no answer, before the run", true, std::nullopt},
    };
    for (const Case& c : cases) {
        RunPrinterAnswer run;
        int asked = 0;
        const PrinterQuestion ask = [&](const QString&, const QStringList&) {
            ++asked;
            return c.answer;
        };
        if (c.askedBefore)
            run.askBefore(QString(), inst, ask);
        EXPECT_EQ(asked, c.askedBefore ? 1 : 0) << c.name;
        PrinterOutput out;
        out.installed = [&inst] { return inst; };
        out.ask = run.question(ask);
        std::vector<Document> held;
        out.holdPreview = [&held](const Document& d) { held.push_back(d); };
        for (int i = 0; i < 3; ++i) {
            QString error;
            EXPECT_TRUE(out.print(threePages(), QString(), false, &error)) << c.name << ": " << error.toStdString();
        }
        // A print that names no printer puts its own question: the same answer.
        Document any = threePages();
        any.askPrinter = true;
        EXPECT_TRUE(out.print(any, QString(), false, nullptr)) << c.name;
        EXPECT_EQ(asked, 1) << c.name;
        EXPECT_EQ(held.size(), 4u) << c.name;
    }
    // A printer picked once is the run's: asked once for any number of labels.
    RunPrinterAnswer picked;
    int asked = 0;
    const PrinterQuestion office = [&](const QString&, const QStringList&) {
        ++asked;
        return std::optional<QString>(QStringLiteral("Office"));
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(choosePrinter(QString(), inst, picked.question(office)).printer.value_or(QString()),
                  QStringLiteral("Office"));
    EXPECT_EQ(asked, 1);
    // The label printer set and installed: nothing to ask, before or after.
    RunPrinterAnswer ready;
    ready.askBefore(QStringLiteral("Zebra"), inst, office);
    EXPECT_FALSE(ready.asked());
    EXPECT_EQ(asked, 1);
}

// The preview opens maximised with the page as wide as the window (the
// landscape patient list whole across, title and last column in sight), or
// the whole page where the document asks; the pharmacist zooms from there.
TEST(LabelPreview, OpensMaximisedFittedAndZooms)
{
    test::TempProgramFolder folder;
    std::vector<QVariantMap> rows;
    for (int i = 1; i <= 40; ++i)
        rows.push_back({{QStringLiteral("RefPaciente"), QStringLiteral("R%1").arg(i)},
                        {QStringLiteral("nombre"), QStringLiteral("PACIENTE NUMERO %1").arg(i)},
                        {QStringLiteral("DNI"), QStringLiteral("1234567%1Z").arg(i % 10)},
                        {QStringLiteral("Telefono"), QStringLiteral("91000%1").arg(i, 4, 10, QLatin1Char('0'))},
                        {QStringLiteral("ActivoText"), QStringLiteral("SI")},
                        {QStringLiteral("CategoriaText"), QStringLiteral("RESIDENCIA")}});
    Document list = PrintPacientes(QStringLiteral("LISTADO DE PACIENTES"), rowsOf(rows), 1, QString(), LabelSettings{});
    ASSERT_FALSE(list.pages.empty());
    EXPECT_GT(list.pages.front().sizeMm.width(), list.pages.front().sizeMm.height()) << "landscape";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto pageShown = [](LabelPreviewDialog& d) { return d.imgPagina->pixmap().size(); };
    const auto viewport = [](LabelPreviewDialog& d) { return d.findChild<QScrollArea*>()->viewport()->size(); };
    {
        LabelPreviewDialog dlg(list);
        dlg.show();
        // The platform maximises the window and the fit follows its layout in
        // later turns of the event loop: wait for them, however busy the machine.
        (void)QTest::qWaitFor(
            [&] { return dlg.width() >= screen.width() - 10 && pageShown(dlg).width() >= viewport(dlg).width() - 60; },
            5000);
        EXPECT_TRUE(dlg.isMaximized());
        EXPECT_GE(dlg.width(), screen.width() - 10);
        screenshot(dlg, "report-preview.png");
        // Across the window: the whole width shows, nothing to scroll sideways.
        EXPECT_LE(pageShown(dlg).width(), viewport(dlg).width());
        EXPECT_GE(pageShown(dlg).width(), viewport(dlg).width() - 60);
        EXPECT_FALSE(dlg.findChild<QScrollArea*>()->horizontalScrollBar()->isVisible());
        const double fitted = dlg.zoom();
        QTest::mouseClick(dlg.btnZoomMas, Qt::LeftButton);
        EXPECT_NEAR(dlg.zoom(), fitted * 1.25, 1e-9);
        EXPECT_GT(pageShown(dlg).width(), viewport(dlg).width());
        QTest::mouseClick(dlg.btnZoomMenos, Qt::LeftButton);
        QTest::mouseClick(dlg.btnZoomMenos, Qt::LeftButton);
        EXPECT_NEAR(dlg.zoom(), fitted / 1.25, 1e-9);
        EXPECT_EQ(dlg.lblZoom->text(), QStringLiteral("%1 %").arg(qRound(dlg.zoom() * 100)));
        QTest::mouseClick(dlg.btnPagina, Qt::LeftButton);
        EXPECT_LE(pageShown(dlg).height(), viewport(dlg).height());
        EXPECT_LE(pageShown(dlg).width(), viewport(dlg).width());
        QTest::mouseClick(dlg.btnAncho, Qt::LeftButton);
        EXPECT_NEAR(dlg.zoom(), fitted, 0.01);
    }
    // A document that asks for the whole page in a normal window.
    Document chart = threePages();
    chart.previewMaximised = false;
    chart.previewFit = PreviewFit::Page;
    LabelPreviewDialog dlg(chart);
    dlg.show();
    (void)QTest::qWaitFor(
        [&] {
            return pageShown(dlg).height() >= viewport(dlg).height() - 40
                || pageShown(dlg).width() >= viewport(dlg).width() - 40;
        },
        5000);
    EXPECT_FALSE(dlg.isMaximized());
    EXPECT_LE(pageShown(dlg).height(), viewport(dlg).height());
    EXPECT_LE(pageShown(dlg).width(), viewport(dlg).width());
    EXPECT_TRUE(pageShown(dlg).height() >= viewport(dlg).height() - 40
                || pageShown(dlg).width() >= viewport(dlg).width() - 40);
}

TEST(LabelPrinter, AMissingPrinterIsNeverReplacedSilently)
{
    PrinterOutput out;
    out.installed = [] { return QStringList{QStringLiteral("Office"), QStringLiteral("Zebra")}; };
    QStringList asked;
    out.ask = [&asked](const QString& reason, const QStringList&) {
        asked << reason;
        return std::optional<QString>();
    };
    QString error;
    EXPECT_FALSE(out.print(threePages(), QStringLiteral("LabelsGone"), false, &error));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("LabelsGone")));
    EXPECT_TRUE(error.contains(QStringLiteral("LabelsGone")));
    EXPECT_FALSE(out.print(threePages(), QString(), false, &error)); // no printer set: asked too
    EXPECT_EQ(asked.size(), 2);

    // The pure choice: the named printer when installed, the user's pick otherwise.
    const QStringList inst{QStringLiteral("Office"), QStringLiteral("Zebra")};
    EXPECT_EQ(choosePrinter(QStringLiteral("Zebra"), inst, {}).printer.value_or(QString()), QStringLiteral("Zebra"));
    EXPECT_TRUE(choosePrinter(QStringLiteral("Zebra"), inst, {}).reason.isEmpty());
    QStringList offered;
    const PrinterChoice picked = choosePrinter(QStringLiteral("Gone"), inst,
                                               [&offered](const QString&, const QStringList& choices) {
                                                   offered = choices;
                                                   return std::optional<QString>(QStringLiteral("Office"));
                                               });
    EXPECT_EQ(picked.printer.value_or(QString()), QStringLiteral("Office"));
    EXPECT_FALSE(picked.preview);
    // The preview is offered first, beside the installed printers.
    EXPECT_EQ(offered, QStringList{previewChoice()} + inst);
    const PrinterChoice previewed = choosePrinter(
        QString(), inst, [](const QString&, const QStringList&) { return std::optional<QString>(previewChoice()); });
    EXPECT_TRUE(previewed.preview);
    EXPECT_FALSE(previewed.printer.has_value());
}

// Without any printer a load's label still reaches paper: the preview opens
// at once, from which it prints elsewhere or is saved as a PDF.
TEST(LabelPrinter, NoPrinterAtAllOpensThePreview)
{
    const PrinterChoice none = choosePrinter(QStringLiteral("Zebra"), {}, [](const QString&, const QStringList&) {
        ADD_FAILURE() << "nothing to choose from: nobody is asked";
        return std::optional<QString>();
    });
    EXPECT_TRUE(none.preview);
    EXPECT_FALSE(none.reason.isEmpty());

    PrinterOutput out;
    out.installed = [] { return QStringList(); };
    QString shown;
    test::whenModal([&shown](QWidget* modal) {
        shown = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    QString error;
    EXPECT_TRUE(out.print(threePages(), QStringLiteral("Zebra"), false, &error)) << error.toStdString();
    EXPECT_EQ(shown, QStringLiteral("qorv::labels::LabelPreviewDialog"));

    // Unattended printing opens nothing that would wait for somebody.
    out.previewWithoutPrinter = false;
    shown.clear();
    test::whenModal([&shown](QWidget* modal) {
        shown = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    EXPECT_FALSE(out.print(threePages(), QStringLiteral("Zebra"), false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

// A hook whose dialog never came is gone when its test ends: the next test's
// dialog is not answered by it. The two run in this order.
int staleHookRuns = 0;

TEST(DialogHooks, ATestEndsWithItsHookStillWaiting)
{
    test::whenModal([](QWidget* modal) {
        ++staleHookRuns;
        modal->close();
    });
}

TEST(DialogHooks, TheNextTestsDialogIsNotAnsweredByIt)
{
    QDialog dlg;
    // Open long enough for a stale hook's many ticks to act on it, had it
    // outlived its test: a window of observation, nothing to wait for.
    QTimer::singleShot(300, &dlg, &QDialog::accept);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(staleHookRuns, 0);
}

// A hook made while a window is open answers the next one, however late it
// comes, never the one open; one of a named kind lets others by.
TEST(DialogHooks, AHookMadeWhileAWindowIsOpenAnswersTheNextOne)
{
    QDialog first;
    first.setObjectName(QStringLiteral("first"));
    QStringList answered;
    test::whenModal([&](QWidget* open) {
        answered << open->objectName();
        test::whenModalNamed(QStringLiteral("third"), [&](QWidget* next) {
            answered << next->objectName();
            static_cast<QDialog*>(next)->accept();
        });
        test::whenModal([&](QWidget* next) {
            answered << next->objectName();
            static_cast<QDialog*>(next)->accept();
        });
        // The next windows come after many turns of the first one's loop.
        QTimer::singleShot(300, &first, [&first] {
            for (const char* name : {"second", "third"}) {
                QDialog next(&first);
                next.setObjectName(QString::fromLatin1(name));
                next.exec();
            }
            first.accept();
        });
    });
    EXPECT_EQ(first.exec(), QDialog::Accepted);
    EXPECT_EQ(answered, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
}

// A window that never comes fails the test, naming it, and the window that
// holds the test meanwhile is closed rather than left to hang it.
TEST(DialogHooks, AWindowThatNeverComesFailsTheTestNamingIt)
{
    QDialog other;
    other.setObjectName(QStringLiteral("other"));
    const auto waitInVain = [&other] {
        test::whenModalNamed(
            QStringLiteral("awaited"), [](QWidget* w) { w->close(); }, 300);
        other.exec();
    };
    EXPECT_NONFATAL_FAILURE(waitInVain(),
                            "waited 0.3 s for a modal window named awaited, none came; open: QDialog other");
    EXPECT_FALSE(other.isVisible());
}

TEST(SelectLabel, TwoSummariesOutsideWorkshopMode)
{
    TDlgSelectEtiqueta dlg;
    EXPECT_EQ(dlg.ComboBox1->count(), 10);
    EXPECT_EQ(dlg.ComboBox1->itemText(9), QStringLiteral("Etiqueta Imprimible A4"));
    dlg.show();
    ASSERT_EQ(dlg.ComboBox1->count(), 2);
    EXPECT_EQ(dlg.ComboBox1->itemText(0), QStringLiteral("LISTADO RESUMEN DETALLADO DEL BLISTER"));
    EXPECT_EQ(dlg.ComboBox1->itemText(1), QStringLiteral("LISTADO ETIQUETA RESUMEN"));
    EXPECT_EQ(dlg.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("SELECCIONAR LISTADO A IMPRIMIR :"));
    screenshot(dlg, "select-label.png");
    dlg.ComboBox1->setCurrentIndex(1);
    QTest::mouseClick(dlg.btnImprimir, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(LabelScreensTable, RegistersEveryOpener)
{
    ScreenOpeners screens;
    registerLabelScreens(screens);
    for (const QString& n : {screenname::LabelsOfLoad, screenname::DeliveryPrintout, screenname::LoadSummary,
                             screenname::SelectLabel, screenname::HospitalLidLabels})
        EXPECT_TRUE(screens.contains(n)) << n.toStdString();
    QComboBox combo;
    combo.setEditable(true);
    ListaPlantillasEtiquetas(&combo);
    EXPECT_EQ(combo.count(), 10);
    EXPECT_TRUE(combo.currentText().isEmpty());
}

} // namespace
} // namespace qorv::labels
