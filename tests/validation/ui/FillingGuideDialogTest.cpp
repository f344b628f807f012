// The filling guide offscreen: what it shows for a dose, Enter and Escape;
// and the patient load screen filling a blister by hand through the table
// of screen openers with the real guides, on the simulated dispenser.
#include "data/LoadSaveTestSupport.h"
#include "support/ModalHooks.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "catalogue/PillPicture.h"
#include "loading/ui/LoadingScreens.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"
#include "support/TestDates.h"
#include "support/dispenser/SimulatedDispenser.h"
#include "validation/FakeCamera.h"
#include "validation/ui/BlisterDrawing.h"
#include "validation/ui/DlgBlisterManual.h"
#include "validation/ui/PhotoAndGuideScreens.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

namespace qorv::test {
namespace {

// Answers every modal window that shows while it lives, in order.
class ModalDriver {
public:
    // Polls every 10 ms for the active modal window and hands a newly seen one to the answer, so a
    // click that runs a nested event loop still has its windows answered. Create it before the
    // step that opens the first window.
    explicit ModalDriver(std::function<void(QWidget*)> answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == m_last)
                return;
            // Set before the answer runs, so the ticks that pass while this window stays open do
            // not answer it twice. The QPointer turns null when the window is deleted, so a new
            // window at the same address still counts as new.
            m_last = modal;
            seen << QString::fromLatin1(modal->metaObject()->className());
            // Answered once this tick is over: an answer that opens another
            // modal window must not block the next tick.
            QPointer<QWidget> target(modal);
            QTimer::singleShot(0, [this, target] {
                if (target)
                    m_answer(target);
            });
        });
        m_timer.start();
    }
    QStringList seen;

private:
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// Keeps a picture only when QORV_SCREENSHOT_DIR names a directory; without it the call does
// nothing, so no check may depend on it.
void saveShot(QWidget* w, const char* name)
{
    const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
}

// The dose the dialog tests share: half a pill per unit, in 28 counts joined by semicolons, four
// takes a day from Monday. Index 6 is 1 * 4 + 2, the third take of Tuesday; the drawing numbers
// its cells from 1, so it shows in cell 7.
FillingGuideRequest request()
{
    FillingGuideRequest r;
    r.kind = GuideKind::Square;
    r.paciente = QStringLiteral("MARIA LOPEZ");
    r.producto = QStringLiteral("SINTROM 4 MG 20 COMP");
    r.descripcion = QStringLiteral("ACENOCUMAROL");
    r.idMedicamento = QStringLiteral("200");
    r.lote = QStringLiteral("L77");
    r.caducidad = monthText(expiryInYears());
    r.serie = QStringLiteral("S1");
    r.porcion = Fraction::half();
    const DoseWarning w = TextoAvisoDosis(
        DoseWarningFacts{true, false, 1, QStringLiteral("CONTROL INR"), Fraction::half()});
    r.aviso = w.text;
    r.tipoAviso = w.kind;
    QStringList counts(28, QStringLiteral("0"));
    counts[0] = QStringLiteral("1"); // Monday breakfast
    counts[6] = QStringLiteral("2"); // Tuesday dinner
    counts[27] = QStringLiteral("1"); // Sunday night
    r.dosis = counts.join(u';');
    return r;
}

// Draws the same round pill whatever medicine it is asked for. The true marks the picture as
// known; a default GuidePill leaves Shape32 hidden.
GuidePill roundPill(int)
{
    PillLook look;
    look.indice = 2; // circular
    look.ranura = 1;
    look.primero = look.segundo = QColor(250, 210, 90);
    look.texto = QStringLiteral("S4");
    look.colorTexto = QColor(Qt::black);
    return {DibujarPastilla(look, QColor(Qt::white), kPorcionEntera, 1, false), true};
}

// Compares two dialogs built from the same counts. With a portion of 1/2 a count of 1 reads "1/2",
// a count of 2 reads "2 ( 1/2 )" on the square guide and "2(1/2)" on the round one, and a count of
// 0 leaves the cell empty.
TEST(FillingGuideDialog, ShowsTheDoseCellByCellWithItsLotWarningAndPill)
{
    TDlgBlisterManual dlg(nullptr, roundPill);
    dlg.setRequest(request());
    dlg.resize(900, 620);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("PACIENTE  MARIA LOPEZ"));
    EXPECT_EQ(dlg.LMEDICAMENTO->text(), QStringLiteral("SINTROM 4 MG 20 COMP"));
    EXPECT_EQ(dlg.LIDMedicamento->text(), QStringLiteral("200"));
    EXPECT_EQ(dlg.IB->view(), BlisterDrawing::View::Square);
    EXPECT_EQ(dlg.IB->cell(1).text, QStringLiteral("1/2"));
    EXPECT_EQ(dlg.IB->cell(7).text, QStringLiteral("2 ( 1/2 )"));
    EXPECT_EQ(dlg.IB->cell(28).text, QStringLiteral("1/2"));
    EXPECT_EQ(dlg.IB->cell(2).text, QString());
    EXPECT_TRUE(dlg.Plote->isVisible());
    EXPECT_EQ(dlg.lote->text(), QStringLiteral("L77"));
    EXPECT_TRUE(dlg.av1->isVisible()) << "careful handling: the red icon";
    EXPECT_FALSE(dlg.av2->isVisible());
    EXPECT_TRUE(dlg.Laviso->text().contains(QStringLiteral("\nCONTROL INR")));
    EXPECT_TRUE(dlg.Shape32->isVisible());
    saveShot(&dlg, "filling-guide.png");

    // No lot, no known shape, a notice alone, the round guide for a device patient.
    FillingGuideRequest r = request();
    // The changes to the shared request each have their check below: an empty lot hides Plote,
    // kind 3 shows av3, and device makes the picture Device.
    r.kind = GuideKind::Round;
    r.lote.clear();
    r.device = true;
    r.aviso = QStringLiteral("CONTROL INR");
    r.tipoAviso = 3;
    TDlgBlisterManual other(nullptr, [](int) { return GuidePill{}; });
    other.setRequest(r);
    other.resize(900, 620);
    other.show();
    saveShot(&other, "filling-guide-round.png");
    EXPECT_FALSE(other.Plote->isVisible());
    EXPECT_FALSE(other.Shape32->isVisible());
    EXPECT_TRUE(other.av3->isVisible());
    EXPECT_EQ(other.picture(), GuidePicture::Device);
    EXPECT_EQ(other.IB->cell(7).text, QStringLiteral("2(1/2)"));
}

// The longest product the catalogue holds (a 50-character name and a
// 100-character description) wraps inside the guide: the guide, CONTINUAR
// and CANCELAR stay on a 1366-pixel screen and the name shows whole.
TEST(FillingGuideDialog, ALongProductNameWrapsInsteadOfWideningTheGuide)
{
    FillingGuideRequest r = request();
    const QString name = QStringLiteral("ACENOCUMAROL SINTROM UNO CUATRO MILIGRAMOS FORTE X");
    const QString description = QStringLiteral("COMPRIMIDOS RECUBIERTOS CON PELICULA EN BLISTER UNIDOSIS "
                                               "DE ALUMINIO USO HOSPITALARIO ENVASE N 50000");
    // Holds the lengths the test stands on, so an edit to either text cannot quietly make the case
    // easier; with the space between them the product has 151 characters.
    ASSERT_EQ(name.size(), 50);
    ASSERT_EQ(description.size(), 100);
    r.producto = name + u' ' + description;
    r.descripcion = description;
    TDlgBlisterManual dlg(nullptr, roundPill);
    dlg.setRequest(r);
    dlg.show();
    // The label's height depends on the width it gets, so the size is settled and pending events
    // are run before geometry is read.
    dlg.adjustSize();
    flushEvents();
    EXPECT_LE(dlg.width(), 1366);
    EXPECT_LE(dlg.sizeHint().width(), 1366);
    for (const char* button : {"lblAceptar", "Label1"}) {
        auto* b = dlg.findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        EXPECT_LE(b->mapTo(&dlg, QPoint(b->width(), 0)).x(), 1366) << button;
    }
    EXPECT_EQ(dlg.LMEDICAMENTO->text(), r.producto);
    EXPECT_TRUE(dlg.LMEDICAMENTO->wordWrap());
    // Every wrapped line has its room: the label is as tall as its text needs.
    EXPECT_GE(dlg.LMEDICAMENTO->height(), dlg.LMEDICAMENTO->heightForWidth(dlg.LMEDICAMENTO->width()));
    // Greater than 2h - 1 means at least two line heights: with a font 15 pixels high the label
    // must be 30 or more.
    EXPECT_GT(dlg.LMEDICAMENTO->height(), 2 * dlg.LMEDICAMENTO->fontMetrics().height() - 1) << "wrapped";
    saveShot(&dlg, "filling-guide-long-name.png");
}

// ShowBlisterGuide blocks until the dialog closes, so the key press is armed before the call. It
// returns 1 to continue and 2 to cancel; the close button gives 2 as well, not QDialog's own 0 for
// a rejected dialog.
TEST(FillingGuideDialog, EnterContinuesAndEscapeCancels)
{
    struct Case {
        Qt::Key key;
        int result;
    };
    for (const Case c : {Case{Qt::Key_Return, 1}, Case{Qt::Key_Enter, 1}, Case{Qt::Key_Escape, 2}}) {
        whenModalOf<TDlgBlisterManual>([c](TDlgBlisterManual* m) { QTest::keyClick(m, c.key); });
        EXPECT_EQ(ShowBlisterGuide(request(), nullptr, roundPill), c.result) << c.key;
    }
    whenModalOf<TDlgBlisterManual>([](TDlgBlisterManual* d) { d->close(); });
    EXPECT_EQ(ShowBlisterGuide(request(), nullptr, roundPill), 2) << "the window's close button cancels";
}

// The load screen, its guides and the photo dialog in one table, as the
// program registers them.
class HandFillingScreenTest : public LoadSaveTest {
protected:
    // Two medicines, each one pill at breakfast, make two doses and so two guides per blister. The
    // client is connected before it goes into the table of openers, which gets plain pointers to
    // it and to the data module.
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        pac = paciente({{QStringLiteral("refPaciente"), QStringLiteral("P-17")}, {QStringLiteral("IConInven"), 1}});
        dm->setIdPacienteActivo(pac);
        for (int med : {100, 200}) {
            lineaSpd(pac, med, 40,
                     {{QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")}});
            stock(pac, med, 40, QStringLiteral("L1"), expiryInYears(), {{QStringLiteral("IdMedicamentoReal"), med}});
        }
        sim.reportEachPill = true;
        sim.reportChargedEach = true;
        sim.statusAfterClose = true;
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
        // Both ends must report the connection. A fatal failure here makes GoogleTest skip the
        // test body but still run TearDown, where deleting a null screen does nothing.
        ASSERT_TRUE(waitFor([&] { return tcp->IsConnected && sim.isConnected(); }));
        screens.setDataModule(dm.get());
        screens.setDispenser(tcp.get());
        window.resize(1200, 760);
        screens.setMainWindow(&window);
        registerLoadingScreens(screens, nullptr, nullptr, {});
        registerPhotoAndGuideScreens(screens, [this] {
            ++cameras;
            return std::unique_ptr<CameraSource>(std::make_unique<FakeCamera>());
        });
        // Opens nothing for the labels screen, so no labels window appears in these tests.
        screens.add(screenname::LabelsOfLoad, [](const ScreenContext&) -> QWidget* { return nullptr; });
        window.show();
    }

    void TearDown() override
    {
        // The screen goes first because the table that opened it holds a pointer to the client,
        // which is freed next; the base class clears up last.
        delete screen.data();
        tcp.reset();
        LoadSaveTest::TearDown();
    }

    // Gives null when the table opens no screen or one of another type, so callers assert on it.
    // The short pauses keep the controller's run quick.
    TFormPacienteCarga* open()
    {
        screen = qobject_cast<TFormPacienteCarga*>(screens.open(screenname::PatientLoad));
        if (!screen)
            return nullptr;
        screen->controller()->timing.chargeGapMs = 5;
        screen->controller()->timing.betweenBlistersMs = 100;
        flushEvents();
        return screen;
    }

    int loads() { return count(QStringLiteral("Recarga")); }

    int pac = 0;
    int cameras = 0;
    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
    ScreenOpeners screens;
    QWidget window;
    // Turns null if the screen is deleted elsewhere, which keeps TearDown from deleting it twice.
    QPointer<TFormPacienteCarga> screen;
};

// The manual action is checked before Inicio is clicked. The driver then confirms the questions
// and presses Return on the guides, noting the medicine and the first cell; the dose 1-0-0-0 puts
// 1 in cell 1 for both medicines.
TEST_F(HandFillingScreenTest, ForcedHandFillingShowsAGuidePerDoseAndSavesWhenEveryOneIsConfirmed)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    s->controller()->prefs.TipoBlister = 1;
    s->findChild<QAction*>(QStringLiteral("ICargaManual"))->setChecked(true);
    QStringList guides, cellOne;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* c = qobject_cast<TDlgConfirm*>(modal)) {
            c->lblAceptar->click();
        } else if (auto* g = qobject_cast<TDlgBlisterManual*>(modal)) {
            guides << g->LMEDICAMENTO->text();
            cellOne << g->IB->cell(1).text;
            if (guides.size() == 1)
                saveShot(g, "filling-guide-load.png");
            QTest::keyClick(g, Qt::Key_Return);
        } else {
            modal->close();
        }
    });
    s->findChild<QPushButton*>(QStringLiteral("Inicio"))->click();
    ASSERT_TRUE(waitFor([&] { return loads() == 1; })) << driver.seen.join(u',').toStdString();
    EXPECT_EQ(guides.size(), 2);
    EXPECT_EQ(cellOne, (QStringList{QStringLiteral("1"), QStringLiteral("1")})) << "Monday breakfast";
    EXPECT_TRUE(sim.charges().empty());
    EXPECT_FALSE(s->findChild<QAction*>(QStringLiteral("ICargaManual"))->isChecked()) << "cleared by the finish";
}

// The first guide is confirmed and the second escaped, so the cancel comes with one dose already
// filled: a blister confirmed in part must not be saved.
TEST_F(HandFillingScreenTest, EscapeOnAGuideCancelsTheBlisterAndSavesNothing)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    s->controller()->prefs.TipoBlister = 0;
    s->findChild<QAction*>(QStringLiteral("ICargaManual"))->setChecked(true);
    int guides = 0;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* c = qobject_cast<TDlgConfirm*>(modal))
            c->lblAceptar->click();
        else if (auto* g = qobject_cast<TDlgBlisterManual*>(modal))
            QTest::keyClick(g, ++guides == 1 ? Qt::Key_Return : Qt::Key_Escape);
        else
            modal->close();
    });
    s->findChild<QPushButton*>(QStringLiteral("Inicio"))->click();
    ASSERT_TRUE(waitFor([&] { return s->controller()->UI_Status() == usCanceled; }))
        << driver.seen.join(u',').toStdString();
    EXPECT_EQ(guides, 2);
    // The cancel ends with the period planned again, after anything a save
    // would have done.
    EXPECT_TRUE(waitFor([&] { return s->findChild<QPushButton*>(QStringLiteral("Inicio"))->isVisible(); }))
        << "the period planned again";
    // Runs what is still queued before counting, so a late save would break the zero.
    flushEvents();
    EXPECT_EQ(loads(), 0);
}

// With TipoBlister 3 no guide interrupts, and iCapWEBCam 1 brings the photo dialog after the save.
// The driver knows that dialog by its object name and takes the picture, whose file is then looked
// for on disk.
TEST_F(HandFillingScreenTest, TheBlisterPhotoFollowsTheSaveWhenThePharmacyAsks)
{
    TFormPacienteCarga* s = open();
    ASSERT_TRUE(s);
    s->controller()->prefs.iCapWEBCam = 1;
    s->controller()->prefs.TipoBlister = 3; // no guides
    QStringList photoDialogs;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* c = qobject_cast<TDlgConfirm*>(modal)) {
            c->lblAceptar->click();
        } else if (modal->objectName() == QLatin1String("DlgWebCam")) {
            photoDialogs << modal->windowTitle();
            modal->findChild<QPushButton*>(QStringLiteral("LCaptura"))->click();
        } else {
            modal->close();
        }
    });
    s->findChild<QAction*>(QStringLiteral("ICargaManual"))->setChecked(true);
    s->findChild<QPushButton*>(QStringLiteral("Inicio"))->click();
    ASSERT_TRUE(waitFor([&] { return !photoDialogs.isEmpty(); })) << driver.seen.join(u',').toStdString();
    EXPECT_EQ(photoDialogs.first(), QStringLiteral("WEB Cam"));
    EXPECT_EQ(cameras, 1);
    const QDir photos(folder.file(QStringLiteral("Blister_Captures")));
    ASSERT_TRUE(waitFor([&] { return photos.entryList(QDir::Files).size() == 1; }));
    // The newest load is the one just saved; its id, padded with zeros to five digits, must begin
    // the file name: load 42 gives 00042_.
    QSqlQuery q = runQuery(dm->mainDb(), QStringLiteral("SELECT MAX(idRecarga) FROM Recarga"));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(photos.entryList(QDir::Files)
                    .first()
                    .startsWith(QStringLiteral("%1_").arg(q.value(0).toInt(), 5, 10, QLatin1Char('0'))));
}

} // namespace
} // namespace qorv::test
