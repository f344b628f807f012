// The interaction screens offscreen with a service given by the test: one
// frame per interaction with its picture and buttons, marking every one,
// the detail of one with its monograph shown inert, and three marked
// interactions printed: fifteen report rows, each interaction on its own
// pages. With QORV_SCREENSHOTS set to a folder the screens are saved there.
#include "app/ui/CaptionCheck.h"
#include "app/ui/MessageDialogs.h"
#include "interfaces/druginfo/ui/InteractionScreens.h"
#include "labels/Render.h"
#include "patients/ui/DrugInfoCalls.h"
#include "settings/Preferences.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace qorv::test {
namespace {

void shot(QWidget* w, const char* name)
{
    // Without the variable the function returns at once, so ordinary runs write no pictures.
    const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    // Pending layout and paint events are worked off first, otherwise the picture could show a
    // half-built window.
    flushEvents();
    w->grab().save(QDir(QString::fromUtf8(dir)).filePath(QLatin1String(name)));
}

// A service that answers from memory. It reports itself enabled and available, returns nothing for
// notices and interactions, and gives one made-up monograph for each question about ingredients.
class FakeInteractions : public DrugInteractionService {
public:
    QList<QStringList> asked;
    bool habilitado() const override { return true; }
    QList<Message> mensajes(const QString&) override { return {}; }
    bool disponible() const override { return true; }
    QList<Interaccion> interacciones(const QStringList&) override { return {}; }
    QList<InteraccionInfo> interaccionInfo(const QStringList& p) override
    {
        // Each question is kept with its exact parameters, so the tests can check how often the
        // service was asked and whether an empty ingredient was left out.
        asked.append(p);
        InteraccionInfo i;
        // The title repeats the question: PA1 and PA2 give Titulo PA1+PA2. That lets a dialog's
        // title show which ingredients were asked.
        i.titulo = QStringLiteral("Titulo ") + p.join(QLatin1Char('+'));
        i.medidas = QStringLiteral("Vigilar");
        // The script and the remote picture are there to be ignored. The detail must show the
        // words of the paragraph and nothing of the script.
        i.efecto = QStringLiteral(
            "<p>Aumento del <b>efecto</b></p><script>alert(1)</script><img src=\"http://127.0.0.1:9/x.png\">");
        i.importancia = QStringLiteral("<p>Alta</p>");
        return {i};
    }
};

// The medicines are the same in each interaction. What varies is the code, which is also the
// semaforo value, and the two ingredients, of which the second may be empty.
Interaccion interaccion(int code, const char* pa1, const char* pa2)
{
    Interaccion i;
    i.signif = QStringLiteral("Significancia %1").arg(code);
    i.valorSignif = QStringLiteral("Valor");
    i.codMedi1 = QStringLiteral("654321");
    i.nomMedi1 = QStringLiteral("SINTROM");
    i.codMedi2 = QStringLiteral("700001");
    i.nomMedi2 = QStringLiteral("ASPIRINA");
    i.codPriAct1 = QLatin1String(pa1);
    i.codPriAct2 = QLatin1String(pa2);
    i.semaforo = code;
    return i;
}

class InteractionScreensTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        // The screens find their service through this program-wide pointer, which does not own the
        // object.
        setProgramDrugInfo(&service);
    }
    void TearDown() override
    {
        // The pointer is cleared first, so nothing can reach the service while the rest is being
        // taken down in the reverse order of SetUp.
        setProgramDrugInfo(nullptr);
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // Buttons start calls whose results arrive later. The tests go through here after a click and
    // before they look at what it did.
    void waitCalls()
    {
        flushEvents();
        drugInfoCallsEnded();
    }
    FakeInteractions service;
};

TEST_F(InteractionScreensTest, FramesMarksDetailAndThreeMarkedPrinted)
{
    TdlgListItera dlg;
    // The three interactions differ in what their frames offer: code 1 has a 32 by 32 picture and
    // a detail button, code 2 a 60 by 50 picture and no detail button, and code 4 a detail button
    // without a picture.
    dlg.ui_CargarMedicamentos({interaccion(1, "PA1", "PA2"), interaccion(2, "PA3", "PA4"), interaccion(4, "PA5", "")});
    dlg.show();
    ASSERT_EQ(dlg.frames().size(), 3);
    struct Case {
        int frame;
        bool picture;
        bool detalles;
        QSize size;
    };
    const Case cases[] = {{0, true, true, QSize(32, 32)}, {1, true, false, QSize(60, 50)}, {2, false, true, QSize()}};
    for (const Case& c : cases) {
        TFraMedi* f = dlg.frames()[c.frame];
        EXPECT_EQ(f->objectName(), QStringLiteral("FrameMedi%1").arg(c.frame + 1));
        EXPECT_EQ(!f->Imagen->pixmap().isNull(), c.picture);
        if (c.picture)
            EXPECT_EQ(f->Imagen->pixmap().size(), c.size);
        // Visibility is asked relative to the frame, so the answer does not depend on whether the
        // windows around it are on the screen.
        EXPECT_EQ(f->Detalles->isVisibleTo(f), c.detalles);
        EXPECT_FALSE(f->BTPRM->isVisibleTo(f)); // no follow-up screens here
    }
    EXPECT_EQ(dlg.frames()[0]->Tmed1->text(), QStringLiteral("654321 - SINTROM"));
    shot(&dlg, "interactions.png");

    // The one box drives the mark of every frame, and its caption changes to name what the next
    // click will do.
    dlg.CBTodas->setChecked(true);
    EXPECT_EQ(dlg.CBTodas->text(), QStringLiteral("DESMARCAR SELECCION"));
    for (TFraMedi* f : dlg.frames())
        EXPECT_TRUE(f->CBImprimir->isChecked());
    dlg.CBTodas->setChecked(false);
    EXPECT_EQ(dlg.CBTodas->text(), QStringLiteral("MARCAR IMPRIMIR TODAS"));
    EXPECT_FALSE(dlg.frames()[1]->CBImprimir->isChecked());

    // DETALLES: the monograph asked with both ingredients, shown inert.
    const LngTexts lngTexts;
    bool detailSeen = false;
    // The detail is modal, so the test reaches it from a timer that looks every 10 milliseconds.
    // The timer has to be running before the click.
    auto* timer = new QTimer(&dlg);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TdlgWSInterPriAct*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // The timer is stopped before the checks because taking the picture processes events,
        // which could otherwise run this function again on the same dialog.
        timer->stop();
        detailSeen = true;
        EXPECT_TRUE(test::untranslatableCaptions(d).isEmpty())
            << test::untranslatableCaptions(d).join(',').toStdString();
        EXPECT_EQ(d->Ttitulo->text(), QStringLiteral("Titulo PA1+PA2"));
        EXPECT_EQ(d->Tmed2->text(), QStringLiteral("700001 - ASPIRINA"));
        EXPECT_TRUE(d->WEfecto->toPlainText().contains(QStringLiteral("Aumento del efecto")));
        EXPECT_FALSE(d->WEfecto->toPlainText().contains(QStringLiteral("alert")));
        EXPECT_EQ(d->CDSTextos.size(), 5u);
        shot(d, "interaction-detail.png");
        d->accept();
    });
    timer->start();
    dlg.frames()[0]->Detalles->click();
    waitCalls();
    // The checks on the detail sit inside the timer function. Without this line a dialog that
    // never opened would leave them unrun and the test would still pass.
    EXPECT_TRUE(detailSeen);

    // Three marked: fifteen rows, one interaction per page group, the
    // second ingredient left out when empty.
    std::vector<labels::Document> printed;
    // The finished document is caught here in place of a viewer window, and true is returned to
    // the screen.
    dlg.documentViewer = [&printed](const labels::Document& d) {
        printed.push_back(d);
        return true;
    };
    // The earlier question from the detail is removed, so the count below covers the printing
    // alone: one question for each marked interaction.
    service.asked.clear();
    dlg.CBTodas->setChecked(true);
    dlg.ImprimirSeleccionados->click();
    waitCalls();
    // Three marked interactions make one document, not three.
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(service.asked.size(), 3);
    EXPECT_EQ(service.asked[2], QStringList{QStringLiteral("PA5")});
    const labels::Document& doc = printed.front();
    EXPECT_GE(doc.pages.size(), 3u);
    int titles = 0;
    QStringList numbers;
    for (const labels::Page& p : doc.pages)
        for (const labels::Item& i : p.items) {
            // An item with empty text is not counted, as it prints nothing.
            if (i.name == QLatin1String("TituloDet") && !i.text.isEmpty())
                ++titles;
            // Each interaction's number must be printed once, even if its text were to run over
            // several pages.
            if (i.name == QLatin1String("LNUM"))
                numbers << i.text;
        }
    EXPECT_EQ(titles, 6); // EFECTO and IMPORTANCIA of each: empty sections print no title
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // To PDF: its text reads back.
    const QString pdf = folder.file(QStringLiteral("interacciones.pdf"));
    QString error;
    ASSERT_TRUE(labels::writePdf(doc, pdf, &error)) << error.toStdString();
    QProcess text;
    // The dash sends the text to standard output. The pdftotext program has to be installed, since
    // waitForFinished returns false when it cannot be started and the test then fails here.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(qorv::test::faultLimitMs()));
    const QString body = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(body.contains(QStringLiteral("INTERACCION ENTRE MEDICAMENTOS")));
    EXPECT_TRUE(body.contains(QStringLiteral("Aumento del efecto")));
    // Nothing marked: nothing printed.
    dlg.CBTodas->setChecked(false);
    dlg.ImprimirSeleccionados->click();
    waitCalls();
    // Still the one document from before, so the click with nothing marked did not open an empty
    // report.
    EXPECT_EQ(printed.size(), 1u);
}

// The service refuses the monograph: its message comes first and the detail
// opens, empty, once the message is closed, not over it.
class RefusingInteractions : public FakeInteractions {
public:
    // The refusal is shown from inside the call, before the empty answer is returned, which sets
    // up the order the next test checks.
    QList<InteraccionInfo> interaccionInfo(const QStringList&) override
    {
        showDrugInfoRefusal(QStringLiteral("BotPlus error : \n\nServicio inexistente"));
        return {};
    }
};

TEST_F(InteractionScreensTest, ARefusalIsShownBeforeTheEmptyDetailOpens)
{
    RefusingInteractions refusing;
    // The program-wide pointer now refers to a local object, so the fixture's service is put back
    // at the end, before that object is gone.
    setProgramDrugInfo(&refusing);
    TdlgListItera dlg;
    dlg.ui_CargarMedicamentos({interaccion(1, "PA1", "PA2")});
    dlg.show();
    QStringList seen;
    QString title;
    auto* timer = new QTimer(&dlg);
    timer->setInterval(10);
    // Here the timer keeps running, because two dialogs have to be met and closed one after the
    // other.
    QObject::connect(timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* error = qobject_cast<TDlgError*>(modal)) {
            seen << QStringLiteral("error");
            error->close();
        } else if (auto* d = qobject_cast<TdlgWSInterPriAct*>(modal)) {
            // No message left open beneath it.
            const bool errorOpen = [] {
                // The active modal widget is just the topmost one, so a message left open under
                // the detail would not be seen through it. The search goes through all top-level
                // windows instead.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<TDlgError*>(w) && w->isVisible())
                        return true;
                return false;
            }();
            seen << (errorOpen ? QStringLiteral("detail over error") : QStringLiteral("detail"));
            title = d->Ttitulo->text();
            d->accept();
        }
    });
    timer->start();
    dlg.frames()[0]->Detalles->click();
    waitCalls();
    // The exact list also excludes repeats: the message appears once and is closed, then the
    // detail appears once with no message behind it.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("error"), QStringLiteral("detail")}));
    // The service returned no monograph, so there is no title to show.
    EXPECT_TRUE(title.isEmpty());
    setProgramDrugInfo(&service);
}

} // namespace
} // namespace qorv::test
