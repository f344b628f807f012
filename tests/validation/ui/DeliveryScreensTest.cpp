// The delivery dialog and the return screen offscreen, opened through the
// table of screen openers as the patient workspace opens them: delivery by
// click, typed code and a scan from the simulated dispenser with the fixed
// signature; the validation mode; cells marked, RETORNAR, the undo, the
// return report to PDF and the profile-2 refusals.
#include "app/ui/MessageDialogs.h"
#include "app/ui/OptionalDateEdit.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/UiTestHelpers.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Signature.h"
#include "labels/LabelDispatch.h"
#include "labels/LabelOutput.h"
#include "labels/PdfTools.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/LabelScreens.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "support/RealMouse.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"
#include "support/dispenser/SimulatedDispenser.h"
#include "validation/Adherence.h"
#include "validation/LoadLife.h"
#include "validation/ui/BlisterDrawing.h"
#include "validation/ui/DeliveryScreens.h"
#include "validation/ui/DlgEntregaBlister.h"
#include "validation/ui/DlgToma.h"
#include "validation/ui/FormCategoriaEntrega.h"
#include "validation/ui/FormPacienteRetorno.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace qorv {
namespace {

// Runs `action` on each modal window as it shows, in order, while it lives;
// keeps the class and text of each.
class Modals {
public:
    // The timer ticks inside the event loop of the modal window itself. So the object is made
    // before the click that opens a window, and that click returns once the window is closed.
    // Going out of scope ends the answering.
    explicit Modals(std::vector<std::function<void(QWidget*)>> actions)
        : m_actions(std::move(actions))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A window still open at a later tick is not answered twice, and one not yet visible
            // waits for a later tick.
            if (!modal || !modal->isVisible() || modal == m_last)
                return;
            m_last = modal;
            seen << QString::fromLatin1(modal->metaObject()->className());
            // Windows without a "Text" label add to seen but not to texts, so the two lists can
            // differ in length and their indexes do not match up.
            if (auto* l = modal->findChild<QLabel*>(QStringLiteral("Text")))
                texts << l->text();
            // A window beyond the given actions is closed, so that an unexpected one cannot hang
            // the test; it is still in seen, and in texts if it has a text. Actions left over when
            // fewer windows come are just not run.
            if (m_next < m_actions.size())
                m_actions[m_next++](modal);
            else
                modal->close();
        });
        m_timer.start();
    }
    QStringList seen, texts;

private:
    std::vector<std::function<void(QWidget*)>> m_actions;
    size_t m_next = 0;
    QPointer<QWidget> m_last; // a dialog made at a freed one's address is a new one
    // Declared last and so destroyed first: no tick can come while the members its handler uses
    // are being taken down.
    QTimer m_timer;
};

// Makes an action that clicks the button of that object name. A window without such a button is
// closed instead, so a test meeting the wrong dialog goes on to its checks. The name is kept as a
// pointer, which suits string literals.
std::function<void(QWidget*)> press(const char* button)
{
    return [button](QWidget* w) {
        if (auto* b = w->findChild<QPushButton*>(QLatin1String(button)))
            b->click();
        else
            w->close();
    };
}

// Patient 12 with two loads, references 7 and 8, neither validated, delivered nor returned; 8 is
// the newer. The screens are opened through the same table of openers as in the program, with a
// fixed signature and an output that records what is printed in place of the real ones.
class DeliveryScreensTest : public test::DataModuleTest {
public:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A failed ASSERT in the base SetUp does not stop this one, and what follows needs the
        // data module.
        if (HasFatalFailure())
            return;
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        // Preferences is used from the next line on, so it has to exist first.
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        // Stock management starts off, so the pending panel is hidden; the test of that panel
        // turns it on.
        Preferences->iGestionarInventario = false;
        Preferences->TipoBlister = 0;
        // Two users to log in as: "farma" with profile 1, the pharmacist, and "aux" with profile
        // 2, the loading-only helper whom the restricted actions refuse.
        user = addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 2);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        int last = 0;
        for (int i = 0; i < 12; ++i)
            last = addPatient(QStringLiteral("PACIENTE %1").arg(i));
        // The patient gets the fixed number 12 because the tests type codes that contain it, such
        // as 00120074 for load 7 of patient 12.
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Paciente SET idPaciente = 12, Nombre = 'ANA LOPEZ', "
                                "FechaAlta = '2023-01-09T00:00:00' WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), last}});
        // Selected after the UPDATE, since before it the number 12 need not be this patient.
        ASSERT_TRUE(dm->Paciente_SelByID(QStringLiteral("12")));
        addMedication(700, QStringLiteral("ENALAPRIL 5 MG"), QStringLiteral("28 COMP"),
                      {{QStringLiteral("SPD"), true}});
        addMedication(701, QStringLiteral("(1/2) SINTROM 4 MG"), QStringLiteral("20 COMP"),
                      {{QStringLiteral("SPD"), true}});
        // These hold the database ids that load() returns, not the references 7 and 8 typed on the
        // screens.
        load7 = load(7);
        load8 = load(8);
        pdfFolder = folder.file(QStringLiteral("pdf"));
        QDir().mkpath(pdfFolder);
        // The services keep a pointer to the fixture's own signature, so a test can read from
        // firma how often it was asked and for what.
        services.signature = &firma;
        // Called for an output when something is printed; each one made writes into the fixture's
        // lists, so the record goes on across screens.
        services.output = [this](QWidget*) {
            return std::unique_ptr<labels::LabelOutput>(std::make_unique<RecordingOutput>(this));
        };
        registerDeliveryScreens(screens, services);
        screens.setDataModule(dm.get());
    }
    void TearDown() override
    {
        // The screens go first, while the preferences and the data module they were opened with
        // still exist.
        opened.clear();
        FreePreferences();
        DataModuleTest::TearDown();
    }

    // Adds a load of patient 12 and returns its database id. The day made is ref - 4 in March
    // 2024, so load 7 is of the 3rd and load 8 of the 4th, which makes 8 the newest. A ref outside
    // 5 to 35 would give no valid date.
    int load(int ref)
    {
        const int id = addLoad(12,
                               {{QStringLiteral("refRecarga"), ref},
                                {QStringLiteral("idUsuario"), user},
                                {QStringLiteral("BFRefRecarga"), QStringLiteral("2024-%1").arg(ref)},
                                {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, ref - 4), QTime(9, 30))},
                                {QStringLiteral("Humedad"), 41},
                                {QStringLiteral("Temperatura"), 22}});
        // Each day has the same four cells: breakfast holds both medications, a whole tablet and a
        // half; the second take nothing; the third a whole tablet; night a half. So cells 1 to 4
        // cover a mixed cell, an empty one, a whole and a half alone.
        for (const auto& [med, dosis] : {std::pair{700, QStringLiteral("1;0;1;0;").repeated(7)},
                                         std::pair{701, QStringLiteral("1;0;0;1;").repeated(7)}})
            insert(QStringLiteral("RecargaLinea"),
                   {{QStringLiteral("IDRECARGA"), id},
                    {QStringLiteral("IDMEDICAMENTO"), med},
                    {QStringLiteral("IDMEDICAMENTOR"), med},
                    {QStringLiteral("SPD"), true},
                    {QStringLiteral("TOMA5"), false},
                    {QStringLiteral("CANTIDAD"), 14.0},
                    {QStringLiteral("MEDICAMENTO"),
                     med == 700 ? QStringLiteral("ENALAPRIL 5 MG") : QStringLiteral("(1/2) SINTROM 4 MG")},
                    {QStringLiteral("DOSIS"), dosis}});
        return id;
    }

    // Stands in for the printer. It writes a PDF into pdfFolder, so a test can read the pages, and
    // notes the title and whether a preview was asked for.
    struct RecordingOutput : labels::LabelOutput {
        explicit RecordingOutput(DeliveryScreensTest* t)
            : test(t)
        {
        }
        bool print(const labels::Document& doc, const QString&, bool preview, QString* error) override
        {
            // The PDF is written with preview false whatever the caller asked, so no window opens.
            // The caller's wish is kept in previews.
            labels::PdfOutput pdf(test->pdfFolder);
            const bool ok = pdf.print(doc, QString(), false, error);
            test->printed << doc.title;
            test->previews << preview;
            return ok;
        }
        DeliveryScreensTest* test;
    };

    // Opens a screen as the pharmacist. With `profile` 2 the loading-only
    // helper logs in once it is open: the screen's own buttons answer to
    // whoever is logged in when they are pressed.
    template <class T>
    T* open(const QString& name, int profile = 1, TDispenserTCP* dispenser = nullptr)
    {
        // Logged in anew at each call, because an earlier one with profile 2 leaves the helper
        // logged in.
        EXPECT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        ScreenContext c = screens.context();
        c.dispenser = dispenser;
        c.arguments.insert(QStringLiteral("hosted"), true);
        c.arguments.insert(QStringLiteral("IDPaciCode"), QStringLiteral("12"));
        // Null when the opener gives no window, as for a refusal, and also when the window is of
        // another class than the test asked for.
        auto* w = qobject_cast<T*>(screens.open(name, c));
        if (profile == 2)
            EXPECT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
        if (!w)
            return nullptr;
        // The fixture owns the screen from here on. The pointer given back is valid until opened
        // is cleared, which several tests do between two screens.
        opened.emplace_back(w);
        w->resize(1100, 720);
        // Shown and laid out for real, because the tests ask isVisible(), which is false for a
        // child of a window not shown, and click at places inside it.
        w->show();
        test::flushEvents();
        return w;
    }
    // Reads the load's row from the database, so a check sees what was stored and not what the
    // screen shows. A column name cannot be a bound value and is put into the text; the id is
    // bound.
    QVariant loadField(int id, const char* f)
    {
        return dm->fgleerdato(QStringLiteral("SELECT %1 FROM Recarga WHERE idRecarga = :id").arg(QLatin1String(f)),
                              {{QStringLiteral("id"), id}});
    }
    // Writes a picture only when QORV_SCREENSHOTS names a folder. The result of saving is not
    // looked at, so a picture that fails to save does not fail a test.
    void screenshot(QWidget* w, const char* name)
    {
        const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
        if (!dir.isEmpty())
            w->grab().save(QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name));
    }

    ScreenOpeners screens;
    DeliveryScreenServices services;
    FixedSignature firma{QStringLiteral("FIRMA-DE-ENTREGA")};
    // Declared after the openers, the services and the signature, so that the screens are
    // destroyed before them even without TearDown.
    std::vector<std::unique_ptr<QWidget>> opened;
    QString pdfFolder;
    QStringList printed;
    QList<bool> previews;
    int user = 0, load7 = 0, load8 = 0;
};

// Two ways to the same delivery in one dialog: the button for the selected load, then a typed code
// for the other. In between, the code of another patient must leave everything as it was.
TEST_F(DeliveryScreensTest, DeliversByClickAndByTypedCode)
{
    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->IValidacion);
    ASSERT_EQ(dlg->DBGrid1->rowCount(), 2);
    EXPECT_FALSE(dlg->LValidar->isVisible());
    EXPECT_TRUE(dlg->edtRosseta->isVisible());
    EXPECT_FALSE(dlg->PanelPendientes->isVisible()) << "no stock management";

    // The newest load is selected first: load 8.
    {
        // The first answer accepts the printing question, whose text is checked below. The two
        // others are there for whatever windows follow; if fewer come they stay unused.
        Modals answers({press("lblAceptar"), press("Label1"), press("Label1")});
        dlg->Entrega->click();
        test::flushEvents();
        ASSERT_FALSE(answers.texts.isEmpty());
        EXPECT_EQ(answers.texts.front(), QStringLiteral("¿DESEA IMPRIMIR UN RESUMEN DE LA CARGA?"));
    }
    EXPECT_EQ(dbToDate(loadField(load8, "FechaEntrega")), QDate::currentDate());
    EXPECT_EQ(firma.peticiones, 1);
    // The signature is stored in a table of its own, RecargaFirmas, by the load's id, so the date
    // and the signature are checked apart.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT FirmaEntrega FROM RecargaFirmas WHERE IDRecarga = :id"),
                             {{QStringLiteral("id"), load8}})
                  .toString(),
              QStringLiteral("FIRMA-DE-ENTREGA"));
    // A delivered load leaves the list, so load 7 is the one that remains.
    ASSERT_EQ(dlg->DBGrid1->rowCount(), 1);

    // Another patient's label is refused and writes nothing.
    {
        Modals answers({press("lblAceptar")});
        dlg->edtRosseta->setText(QStringLiteral("00030045"));
        // Emits the signal that the Enter key gives, without needing the keyboard focus.
        QMetaObject::invokeMethod(dlg->edtRosseta, "returnPressed");
        test::flushEvents();
        // Comparing the whole list also proves that no printing question followed the refusal.
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO")});
    }
    EXPECT_TRUE(loadField(load7, "FechaEntrega").isNull());
    // The field is emptied after a refusal, so the next code is not added to the refused one.
    EXPECT_TRUE(dlg->edtRosseta->text().isEmpty());

    {
        // Here the first window, the printing question, is answered with its other button. The
        // delivery is stored all the same: the printout is apart from it.
        Modals answers({press("Label1")});
        dlg->edtRosseta->setText(QStringLiteral("00120074"));
        QMetaObject::invokeMethod(dlg->edtRosseta, "returnPressed");
        test::flushEvents();
    }
    EXPECT_EQ(dbToDate(loadField(load7, "FechaEntrega")), QDate::currentDate());
    EXPECT_EQ(dlg->DBGrid1->rowCount(), 0);
}

// Another workstation delivers the load this one shows, and ENTREGAR is
// pressed here second: said in the program's words, nothing written, and
// the list read anew.
TEST_F(DeliveryScreensTest, EntregarOfALoadDeliveredElsewhereSaysSo)
{
    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(dlg->DBGrid1->rowCount(), 2);
    // Done after the dialog has read its list, so the dialog still shows load 8 as pending when
    // ENTREGAR is pressed.
    test::OtherWorkstation other;
    other.exec(QStringLiteral("UPDATE Recarga SET FechaEntrega = '2024-03-09T00:00:00' WHERE idRecarga = :id"),
               {{QStringLiteral("id"), load8}});
    Modals answers({press("lblAceptar")});
    dlg->Entrega->click(); // the newest load, 8, is selected
    test::flushEvents();
    // One window, the notice, and so no question about printing.
    ASSERT_EQ(answers.texts.size(), 1) << answers.texts.join(u'|').toStdString();
    EXPECT_TRUE(answers.texts.front().contains(QStringLiteral("ENTREGADO EN OTRO PUESTO")))
        << answers.texts.front().toStdString();
    // The load is found delivered before the signature is asked for, so the patient does not sign
    // for nothing.
    EXPECT_EQ(firma.peticiones, 0);
    // The other workstation's date stands; today's has not been written over it.
    EXPECT_EQ(dbToDate(loadField(load8, "FechaEntrega")), QDate(2024, 3, 9));
    EXPECT_EQ(dlg->DBGrid1->rowCount(), 1);
}

TEST_F(DeliveryScreensTest, TheDialogsOwnMenuDelivers)
{
    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    ASSERT_NE(dlg, nullptr);
    // "Blister" > "Entregar" delivers the load selected, as ENTREGAR does;
    // "Validar" is not offered while delivering.
    EXPECT_TRUE(dlg->Entregar1->isVisible());
    EXPECT_FALSE(dlg->Validar1->isVisible());
    {
        Modals answers({press("lblAceptar"), press("Label1"), press("Label1")});
        dlg->Entregar1->trigger();
        test::flushEvents();
    }
    EXPECT_EQ(dbToDate(loadField(load8, "FechaEntrega")), QDate::currentDate());
    // The menu delivers the selected load alone. Load 7, pending in the same list, is untouched.
    EXPECT_TRUE(loadField(load7, "FechaEntrega").isNull());
    EXPECT_TRUE(dlg->Exit1->isVisible());
}

// Answering IMPRIMIR after a delivery prints the load's delivery printout:
// the detailed summary (DETALLE) or the medication list (RESUMEN).
TEST_F(DeliveryScreensTest, TheDeliveryPrintsTheSummaryOrTheList)
{
    // The opener below holds this by reference and reads it at each printing, so the loop can
    // change the kind of printout between two deliveries from one dialog.
    int entrega = 0;
    QList<QSizeF> sheets;
    // Notes the first page's size before printing as usual. The size tells the two printouts
    // apart, since the title and the preview flag need not.
    struct SheetOutput : RecordingOutput {
        SheetOutput(DeliveryScreensTest* t, QList<QSizeF>* s)
            : RecordingOutput(t)
            , sizes(s)
        {
        }
        bool print(const labels::Document& doc, const QString& p, bool preview, QString* error) override
        {
            *sizes << doc.pages.front().sizeMm;
            return RecordingOutput::print(doc, p, preview, error);
        }
        QList<QSizeF>* sizes;
    };
    // Registered under the name the dialog opens after an accepted question. It prints at once and
    // returns no window.
    screens.add(screenname::DeliveryPrintout, [this, &entrega, &sheets](const ScreenContext& c) -> QWidget* {
        SheetOutput out(this, &sheets);
        labels::LabelDispatcher d(*dm, out);
        labels::LabelSettings s;
        s.EtiPrinter = QStringLiteral("labels");
        s.IPrintEntrega = entrega;
        d.setSettings(s);
        // The load comes from the context, so this prints whichever load the dialog has just
        // delivered.
        const labels::DispatchResult r = d.ImprimirListadoEtiquetasRecarga(
            c.arguments.value(QStringLiteral("idRecarga")).toInt());
        EXPECT_EQ(r.outcome, labels::DispatchOutcome::Printed) << r.message.toStdString();
        return nullptr;
    });
    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    ASSERT_NE(dlg, nullptr);
    // The first round delivers load 8. It then leaves the list, so the second round delivers load
    // 7, with the other printout.
    for (const int which : {0, 1}) {
        SCOPED_TRACE(which);
        entrega = which;
        Modals answers({press("lblAceptar"), press("Label1"), press("Label1")});
        dlg->Entrega->click();
        test::flushEvents();
        ASSERT_FALSE(answers.texts.isEmpty());
        EXPECT_EQ(answers.texts.front(), QStringLiteral("¿DESEA IMPRIMIR UN RESUMEN DE LA CARGA?"));
    }
    ASSERT_EQ(printed.size(), 2) << printed.join(u'|').toStdString();
    // The summary's landscape sheet, then the list's portrait one.
    EXPECT_EQ(sheets, (QList<QSizeF>{QSizeF(297, 210), QSizeF(210, 297)}));
    // Each of the two printings leaves its own entry in the audit table.
    EXPECT_EQ(dm->fgleerdato(
                    QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'"))
                  .toInt(),
              2);
}

TEST_F(DeliveryScreensTest, DeliversAScanFromTheDispenserAndIgnoresItWhileValidating)
{
    test::SimulatedDispenser sim;
    TDispenserTCP tcp(sim.loopbackConfig());
    ASSERT_TRUE(tcp.isListening());
    sim.connectTo(tcp.serverPort());
    ASSERT_TRUE(sim.waitConnected());
    // A scan sent before the machine's link is counted as a client would be lost, so the test
    // waits for it.
    ASSERT_TRUE(test::waitFor([&] { return tcp.HasClients(); }));
    test::flushEvents();

    // The validation screen goes first, since a delivery would take load 7 out of the question.
    auto* validation = open<TDlgEntregaBlisterValidacion>(screenname::Validation, 1, &tcp);
    ASSERT_NE(validation, nullptr);
    // Counted after the screen's own handler, which runs first.
    int read = 0;
    QObject::connect(&tcp, &TDispenser::barcodeRead, validation, [&read] { ++read; });
    sim.emitGetBarcode(QStringLiteral("00120074"));
    // The wait proves that the scan has arrived. Without it the next check would pass merely
    // because nothing had come yet.
    ASSERT_TRUE(test::waitFor([&] { return read == 1; }));
    test::flushEvents();
    EXPECT_TRUE(loadField(load7, "FechaEntrega").isNull());
    // Hidden but still alive in opened, so it is there, listening, when the next scan comes for
    // the delivery dialog.
    validation->hide();

    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery, 1, &tcp);
    ASSERT_NE(dlg, nullptr);
    Modals answers({press("Label1")});
    sim.emitGetBarcode(QStringLiteral("00120074"));
    // The scan comes over a socket, so the database is asked until the date is there. The timer of
    // answers runs during this wait and closes the printing question.
    ASSERT_TRUE(test::waitFor([&] { return !loadField(load7, "FechaEntrega").isNull(); }));
    test::flushEvents();
    // The scan delivers the load it names, not the selected one, which is the newest, load 8.
    EXPECT_TRUE(loadField(load8, "FechaEntrega").isNull());
    // The signature was asked for as one of delivery.
    EXPECT_EQ(firma.ultimoTipo, FirmaTipoEntrega);
    // The screens go before the machine link they listen to.
    opened.clear();
}

TEST_F(DeliveryScreensTest, ValidationModeListsUnvalidatedLoadsAndOpensTheValidationByName)
{
    // With load 8 validated the list must come down to load 7, which also shows that the mode
    // filters by validation and not by delivery.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET FechaValidado = '2024-03-05T10:00:00' WHERE idRecarga = :id"),
             {{QStringLiteral("id"), load8}});
    {
        auto* dlg = open<TDlgEntregaBlisterValidacion>(screenname::Validation);
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->IValidacion);
        EXPECT_EQ(dlg->DBGrid1->rowCount(), 1);
        EXPECT_EQ(dlg->Label1->text(), QStringLiteral("BLISTER PENDIENTE DE VALIDACION"));
        // Titled as its menu entry, not as the delivery it shares its screen with.
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Validación del Blister del Paciente"));
        // No label anywhere on the form may still have the delivery's title, whatever its object
        // name.
        for (const QLabel* l : dlg->findChildren<QLabel*>())
            EXPECT_NE(l->text(), QStringLiteral("Entrega Blister")) << l->objectName().toStdString();
        EXPECT_FALSE(dlg->Entrega->isVisible());
        EXPECT_FALSE(dlg->edtRosseta->isVisible());
        // Without the validation part the button is not offered.
        EXPECT_FALSE(dlg->LValidar->isVisible());
    }
    // Registering this name is what makes the button available. The opener only notes the load and
    // checks that the launched screen is told to close by itself.
    QList<int> launched;
    screens.add(screenname::ValidationLaunch, [&](const ScreenContext& c) -> QWidget* {
        launched << c.arguments.value(QStringLiteral("idRecarga")).toInt();
        EXPECT_TRUE(c.arguments.value(QStringLiteral("autoCerrar")).toBool());
        return nullptr;
    });
    opened.clear();
    // Opened anew, so that the dialog is built with the validation opener in the table.
    auto* dlg = open<TDlgEntregaBlisterValidacion>(screenname::Validation);
    ASSERT_TRUE(dlg->LValidar->isVisible());
    dlg->LValidar->click();
    test::flushEvents();
    EXPECT_EQ(launched, QList<int>{load7});
    // And through the dialog's menu, which offers only "Validar".
    EXPECT_TRUE(dlg->Validar1->isVisible());
    EXPECT_FALSE(dlg->Entregar1->isVisible());
    dlg->Validar1->trigger();
    test::flushEvents();
    // The second entry comes from the menu; both ways launch the same load.
    EXPECT_EQ(launched, (QList<int>{load7, load7}));

    // Profile 2 is refused.
    opened.clear();
    // The helper logs in after the screen is open, so the refusal has to come from the button and
    // not from the opening.
    auto* helper = open<TDlgEntregaBlisterValidacion>(screenname::Validation, 2);
    Modals answers({press("lblAceptar"), press("lblAceptar")});
    helper->LValidar->click();
    test::flushEvents();
    // A double click on the load leads to the same refusal.
    emit helper->DBGrid1->doubleClicked(helper->DBGrid1->model()->index(0, 1));
    test::flushEvents();
    EXPECT_EQ(launched.size(), 2) << "nothing more launched";
    // Two refusals in the same words, one for the button and one for the double click.
    EXPECT_EQ(answers.texts, QStringList(2, QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION")));
}

// The delivery and the validation list are one form (for a patient and for
// a category). Translation mode harvests neither use's title under the
// form's key, and a title an older harvest left there is not read: each use
// is titled by its own key, translated apart, whichever opened first.
// The lists of loads on the validation and delivery screens title the
// validator's column as the pharmacist reads it, beside "PREPARADO POR".
TEST_F(DeliveryScreensTest, TheListsTitleTheValidatorsColumnInWords)
{
    // The four uses differ in how they are opened: the patient's go through the table of openers,
    // the category's are built directly and put into opened so that they are owned in the same
    // way.
    const std::pair<const char*, std::function<QWidget*()>> uses[] = {
        {"patient validation", [this] { return open<TDlgEntregaBlisterValidacion>(screenname::Validation); }},
        {"patient delivery", [this] { return open<TDlgEntregaBlister>(screenname::Delivery); }},
        {"category validation",
         [this] {
             opened.emplace_back(new TFormCategoriaEntrega(screens.context(), true, services));
             return opened.back().get();
         }},
        {"category delivery",
         [this] {
             opened.emplace_back(new TFormCategoriaEntrega(screens.context(), false, services));
             return opened.back().get();
         }},
    };
    for (const auto& [name, openIt] : uses) {
        SCOPED_TRACE(name);
        QWidget* w = openIt();
        ASSERT_NE(w, nullptr);
        // Looked up by name and as a plain item view, so the same check works on both forms
        // without knowing the class of their grids.
        auto* grid = w->findChild<QAbstractItemView*>(QStringLiteral("DBGrid1"));
        ASSERT_NE(grid, nullptr);
        QStringList titles;
        // The titles are asked of the model, not of the screen, because the category forms here
        // are built without being shown.
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_TRUE(titles.contains(QStringLiteral("PREPARADO POR"))) << titles.join(u'|').toStdString();
        EXPECT_TRUE(titles.contains(QStringLiteral("VALIDADO POR"))) << titles.join(u'|').toStdString();
        // An underscore would mean that a database column's name had come through as a title.
        for (const QString& t : titles)
            EXPECT_FALSE(t.contains(u'_')) << t.toStdString();
        opened.clear();
    }
}

TEST_F(DeliveryScreensTest, EachUseOfADeliveryFormIsTitledByItsOwnKey)
{
    const QString file = folder.file(QStringLiteral("Qorv.lng"));
    // The language and the program arguments belong to the whole process, so they are put back
    // even when an ASSERT leaves the test early; otherwise later tests would run in English or in
    // translation mode.
    const auto restore = qScopeGuard([] {
        setIdioma(0);
        setProgramArguments({});
    });
    // One way of opening a form, with the title expected in each language.
    struct Use {
        const char* name;
        std::function<QWidget*()> open;
        const char* spanish;
        const char* english;
    };
    const std::vector<Use> uses = {
        {"patient validation", [this] { return open<TDlgEntregaBlisterValidacion>(screenname::Validation); },
         "Validación del Blister del Paciente", "Patient blister validation"},
        {"patient delivery", [this] { return open<TDlgEntregaBlister>(screenname::Delivery); }, "Entrega Blister",
         "Blister delivery"},
        {"category validation",
         [this] {
             opened.emplace_back(new TFormCategoriaEntrega(screens.context(), true, services));
             return opened.back().get();
         },
         "Validacion por Categoria", "Validation by category"},
        {"category delivery",
         [this] {
             opened.emplace_back(new TFormCategoriaEntrega(screens.context(), false, services));
             return opened.back().get();
         },
         "Entrega Blister", "Blister delivery"},
    };
    setProgramArguments({QStringLiteral("-TODO")});
    // Each form is opened while strings are being captured, so whatever it would add under its own
    // key is added now.
    Lenguaje()->setFormStringsCapture(true);
    for (const Use& u : uses)
        ASSERT_NE(u.open(), nullptr) << u.name;
    Lenguaje()->setFormStringsCapture(false);
    opened.clear();
    // Read back from the file, so the check is on what was written and not on what is in memory.
    CreateLenguaje(file); // what the harvest wrote
    for (const QString& line : Lenguaje()->FicLenguaje())
        for (const char* form : {"DlgEntregaBlister.", "FormCategoriaEntrega."})
            for (const char* title : {"windowTitle", "lblTitulo.text"})
                EXPECT_FALSE(line.startsWith(QLatin1String(form) + QLatin1String(title), Qt::CaseInsensitive))
                    << line.toStdString();

    // A file an older harvest left with the validation's title under the
    // form's keys, and each use's own key translated.
    const QString cols = QStringLiteral("||||||||");
    // A line is a key, then columns parted by bars: Spanish first, English in the fourth, which is
    // index 3, as setIdioma(3) selects below. The four form keys have the validation's title in
    // Spanish and nothing else, so a form that still read them would show a delivery as a
    // validation.
    Lenguaje()->setEntries(
        {QStringLiteral("CAPTION_ENTREGA_BLISTER=Entrega Blister|||Blister delivery|||||"),
         QStringLiteral("CAPTION_MENU_CAT_VAL=Validacion por Categoria|||Validation by category|||||"),
         QStringLiteral("CAPTION_MENU_PACI_VAL=Validación del Blister del Paciente|||Patient blister validation|||||"),
         QStringLiteral("DlgEntregaBlister.lblTitulo.text= Validación del Blister del Paciente") + cols,
         QStringLiteral("DlgEntregaBlister.windowTitle=Validación del Blister del Paciente") + cols,
         QStringLiteral("FormCategoriaEntrega.lblTitulo.text= Validacion por Categoria") + cols,
         QStringLiteral("FormCategoriaEntrega.windowTitle=Validacion por Categoria") + cols});
    setProgramArguments({});
    for (int idioma : {0, 3}) {
        setIdioma(idioma);
        // The forms are opened one after another in the same process, validation before delivery,
        // so a title kept from the first use would show in the second.
        for (const Use& u : uses) {
            SCOPED_TRACE(std::string(u.name) + (idioma ? " in English" : " in Spanish"));
            QWidget* w = u.open();
            ASSERT_NE(w, nullptr);
            const QString title = QString::fromUtf8(idioma ? u.english : u.spanish);
            EXPECT_EQ(w->windowTitle(), title);
            // The label may have a space before its text, as the harvested entries do, so it is
            // compared trimmed.
            EXPECT_EQ(static_cast<QorvScreen*>(w)->lblTitulo->text().trimmed(), title);
            opened.clear();
        }
    }
}

TEST_F(DeliveryScreensTest, ValidationModeOffersValidarOnlyWhileALoadIsCurrent)
{
    // Without this opener the button is hidden, and there would be nothing to see enabled or
    // disabled.
    screens.add(screenname::ValidationLaunch, [](const ScreenContext&) -> QWidget* { return nullptr; });
    // The three ways to validate, the button, the menu and the context menu, are read together so
    // that none can stay enabled alone.
    const auto offered = [](TDlgEntregaBlister* dlg) {
        return QList<bool>{dlg->LValidar->isEnabled(), dlg->Validar1->isEnabled(), dlg->ValidarBlister1->isEnabled()};
    };
    // The order matters: the first round needs the loads pending, and the second validates them
    // for good.
    for (const bool pendiente : {true, false}) {
        SCOPED_TRACE(pendiente);
        // There is no WHERE, so both loads are validated and the list comes out empty.
        if (!pendiente)
            runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaValidado = '2024-03-05T10:00:00'"));
        opened.clear();
        auto* dlg = open<TDlgEntregaBlisterValidacion>(screenname::Validation);
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(dlg->LValidar->isVisible());
        EXPECT_EQ(dlg->DBGrid1->rowCount() > 0, pendiente);
        // With an empty list the button stays visible but disabled, as do the two menu entries.
        EXPECT_EQ(offered(dlg), QList<bool>(3, pendiente));
    }
}

TEST_F(DeliveryScreensTest, ADoubleClickShowsTheLoadWithoutDeliveringIt)
{
    QList<int> shown;
    // The opener stands for the screen that shows a load. It gets the patient beside the load, and
    // returns no window.
    screens.add(screenname::ValidationScreen, [&](const ScreenContext& c) -> QWidget* {
        shown << c.arguments.value(QStringLiteral("idRecarga")).toInt();
        EXPECT_EQ(c.arguments.value(QStringLiteral("idPaciente")).toInt(), 12);
        return nullptr;
    });
    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    ASSERT_NE(dlg, nullptr);
    // Row 0 is the newest load, 8.
    emit dlg->DBGrid1->doubleClicked(dlg->DBGrid1->model()->index(0, 1));
    test::flushEvents();
    EXPECT_EQ(shown, QList<int>{load8});
    EXPECT_TRUE(loadField(load8, "FechaEntrega").isNull());
    // No signature asked, so the double click did not even begin a delivery.
    EXPECT_EQ(firma.peticiones, 0);
}

TEST_F(DeliveryScreensTest, KaveltoIsOfferedInWorkshopModeOnceTheScreenExists)
{
    // Puts the program arguments back when the test ends, by whatever way; they are taken as they
    // were when restore was made.
    struct Args {
        QStringList before = programArguments();
        ~Args() { setProgramArguments(before); }
    } restore;
    QList<int> kavelto;
    // The context menu's visible entries without the separators, in order. An action's own
    // visibility can be asked without opening the menu.
    const auto popupItems = [](TDlgEntregaBlister* dlg) {
        QStringList items;
        for (QAction* a : dlg->PopupMenu1->actions())
            if (a->isVisible() && !a->isSeparator())
                items << a->text();
        return items;
    };
    // Without the workshop switch, or without the screen, no item.
    setProgramArguments({QStringLiteral("-TODO")});
    // First half: the switch is there but no screen is registered.
    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(popupItems(dlg), QStringList{QStringLiteral("Entrega Blister")});
    screens.add(screenname::ReminderDevice, [&](const ScreenContext& c) -> QWidget* {
        kavelto << c.arguments.value(QStringLiteral("idRecarga")).toInt();
        return nullptr;
    });
    setProgramArguments({});
    opened.clear();
    // Second half: the screen is registered but the switch is not there. A new dialog is opened
    // for each state.
    dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    EXPECT_EQ(popupItems(dlg), QStringList{QStringLiteral("Entrega Blister")});

    setProgramArguments({QStringLiteral("-TODO")});
    opened.clear();
    dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    EXPECT_EQ(popupItems(dlg), (QStringList{QStringLiteral("Entrega Blister"), QStringLiteral("Kavelto")}));
    dlg->Kavelto1->trigger();
    test::flushEvents();
    // The entry acts on the selected load and hands over its id; the next check shows that it
    // delivers nothing.
    EXPECT_EQ(kavelto, QList<int>{load8});
    EXPECT_TRUE(loadField(load8, "FechaEntrega").isNull());
}

TEST_F(DeliveryScreensTest, PendingPanelListsWhatTheNextLoadLacksAndPrintsIt)
{
    Preferences->iGestionarInventario = true;
    // Stock is kept for a patient only when both the program's switch and the patient's own are
    // on, so the test sets both before the dialog opens.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET IConInven = 1 WHERE idPaciente = 12"));
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), 12},
            {QStringLiteral("idMedicamento"), 700},
            {QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:D:D:1")},
            {QStringLiteral("DosisS1"), QStringLiteral("1-0-1-0:D:D:1")},
            {QStringLiteral("Cantidad"), 1.0},
            {QStringLiteral("Inicio"), QDate(2020, 1, 1)}});
    // Five tablets are left. The dose of 1-0-1-0 takes two a day, 14 in a week, so 14 - 5 = 9 are
    // lacking.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), 12},
            {QStringLiteral("idMedicamento"), 700},
            {QStringLiteral("IdMedicamentoReal"), 700},
            {QStringLiteral("Lote"), QStringLiteral("L1")},
            {QStringLiteral("Caducidad"), QDate(2099, 1, 1)},
            {QStringLiteral("CantidadRestante"), 5.0}});
    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery);
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->PanelPendientes->isVisible());
    ASSERT_EQ(dlg->DBGrid2->rowCount(), 1);
    // The fourth column has the number lacking, 9 by the dose and the stock above.
    EXPECT_EQ(dlg->DBGrid2->item(0, 3)->text(), QStringLiteral("9"));
    screenshot(dlg, "delivery-dialog.png");
    dlg->Label2->click();
    test::flushEvents();
    EXPECT_EQ(printed, QStringList{QStringLiteral("PENDIENTE DE RECETA")});
    // The list is asked for as a preview and does not go straight to paper.
    EXPECT_EQ(previews, QList<bool>{true});
}

// The table of screen openers answers for every path that opens these
// screens (the workspace, the per-patient menu, a double click): the
// loading-only helper is refused, whatever profile the caller's context
// claims; nobody logged in may deliver and return but not validate.
TEST_F(DeliveryScreensTest, RestrictedListsOpenOnlyForWhomTheRightsTableAllows)
{
    // For each screen, whether it opens with nobody logged in. The helper is refused on all three,
    // so there is no column for that.
    const struct {
        const QString& screen;
        bool nobody;
    } cases[] = {{screenname::Delivery, true}, {screenname::Validation, false}, {screenname::PatientReturn, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.toStdString());
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
        // The context claims profile 1 while the helper is logged in, so the refusal shows that
        // the login decides and not what the caller passes. open() is not used here, since it
        // would log the pharmacist in.
        ScreenContext forged = screens.context();
        forged.profile = 1;
        forged.arguments.insert(QStringLiteral("hosted"), true);
        forged.arguments.insert(QStringLiteral("IDPaciCode"), QStringLiteral("12"));
        {
            Modals answers({press("lblAceptar")});
            // Taken into a unique_ptr, so that a screen opened against expectation is freed too.
            std::unique_ptr<QWidget> w(screens.open(c.screen, forged));
            test::flushEvents();
            EXPECT_EQ(w, nullptr);
            EXPECT_EQ(answers.texts, QStringList{QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION")});
        }
        // The same context is used again, still claiming profile 1, now with nobody behind it.
        dm->logout();
        {
            Modals answers({press("lblAceptar")});
            std::unique_ptr<QWidget> w(screens.open(c.screen, forged));
            test::flushEvents();
            EXPECT_EQ(w != nullptr, c.nobody);
            // A screen that opens says nothing, and a refused one gives its reason, so the two
            // outcomes exclude each other.
            EXPECT_EQ(answers.texts.isEmpty(), c.nobody);
        }
    }
}

TEST_F(DeliveryScreensTest, OpeningTheValidationListIsAConsultationAndNoValidation)
{
    auto* dlg = open<TDlgEntregaBlisterValidacion>(screenname::Validation);
    ASSERT_NE(dlg, nullptr);
    const auto rows = dm->rows(QStringLiteral("SELECT Accion, Operacion FROM LOPD_Auditoria"));
    // Exactly one entry, so the opening is recorded once and nothing else with it.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rowValue(rows.front(), QStringLiteral("Operacion")).toString(), QStringLiteral("CONSULTA"));
    // Accion is checked as well, because an entry marked as a consultation could still be worded
    // as a validation of the load.
    EXPECT_FALSE(
        rowValue(rows.front(), QStringLiteral("Accion")).toString().startsWith(QStringLiteral("VALIDACION CARGA")));
}

TEST_F(DeliveryScreensTest, ProfileTwoCannotDeliver)
{
    // Opened as the pharmacist, with the helper logged in afterwards, so ENTREGAR itself has to
    // check who is there.
    auto* dlg = open<TDlgEntregaBlister>(screenname::Delivery, 2);
    Modals answers({press("lblAceptar")});
    dlg->Entrega->click();
    test::flushEvents();
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION")});
    EXPECT_TRUE(loadField(load8, "FechaEntrega").isNull());
    // The refusal comes before the signature is asked for.
    EXPECT_EQ(firma.peticiones, 0);
}

// The take dialog: TODA, then ACEPTAR.
std::function<void(QWidget*)> takeAll(const char* tablets = "2")
{
    // The default of 2 is for a breakfast cell with both medications. A night cell takes "1",
    // since the half tablet in it counts as one piece.
    return [tablets](QWidget* w) {
        auto* dlg = qobject_cast<TDlgToma*>(w);
        ASSERT_NE(dlg, nullptr);
        // Both lists draw each medication's pill in their last column.
        ASSERT_GT(dlg->DBGrid2->rowCount(), 0);
        // Checked before TODA, while the medications are still in this list; TODA puts them into
        // DBGrid1, whose pictures are checked after it.
        EXPECT_FALSE(dlg->DBGrid2->item(0, 3)->data(Qt::DecorationRole).value<QPixmap>().isNull());
        dlg->LToda->click();
        EXPECT_FALSE(dlg->DBGrid1->item(0, 3)->data(Qt::DecorationRole).value<QPixmap>().isNull());
        EXPECT_EQ(dlg->edtComprimidos->text(), QLatin1String(tablets));
        dlg->Aceptar->click();
    };
}

// The returned-takes report from the return screen: a reason longer than its
// column goes on below it in the column's type, and MEDICO names the doctor
// of the load's treatment lines when the patient has none of its own.
TEST_F(DeliveryScreensTest, ReturnReportPrintsTheReasonReadableAndTheLinesDoctor)
{
    // Both medications get the same doctor, so there is one name for the report to print; the
    // patient's own record is left without one.
    for (const auto& [med, doctor] : {std::pair{700, "DRA. MARTA GIL"}, std::pair{701, "DRA. MARTA GIL"}})
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), 12},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("Medico"), QString::fromUtf8(doctor)}});
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    const QString reason = QStringLiteral(
        "INGRESADA EN EL HOSPITAL DESDE EL MARTES, NO TOMO NINGUNA DOSIS SEGUN SU HIJA");
    {
        // Replaces takeAll here because this take also needs a reason, and the cell's name is
        // checked before anything is pressed.
        Modals answers({[&reason](QWidget* w) {
            auto* dlg = qobject_cast<TDlgToma*>(w);
            ASSERT_NE(dlg, nullptr);
            // The dialog names the cell clicked, so the take goes where it was meant.
            EXPECT_TRUE(dlg->LTomaCelda->isVisible());
            EXPECT_EQ(dlg->LTomaCelda->text(), QStringLiteral("TOMA  1   LUNES DESAYUNO"));
            EXPECT_TRUE(dlg->windowTitle().endsWith(QStringLiteral("TOMA  1   LUNES DESAYUNO")))
                << dlg->windowTitle().toStdString();
            dlg->LToda->click();
            dlg->MemoComentario->setPlainText(reason);
            dlg->Aceptar->click();
        }});
        // The take dialog is modal, so the emit returns once the action above has closed it.
        Q_EMIT form->Blister->cellClicked(1);
        test::flushEvents();
        EXPECT_EQ(answers.seen, QStringList{QStringLiteral("qorv::TDlgToma")});
    }
    form->Imprimir->click();
    test::flushEvents();
    ASSERT_EQ(printed, QStringList{QStringLiteral("TOMAS RETORNADAS")});
    const QStringList files = QDir(pdfFolder).entryList(QDir::Files);
    // One report makes one file, which is the one read below.
    ASSERT_EQ(files.size(), 1);
    QStringList words, column;
    // Each word comes with its place and size on the page in millimetres, so the column can be
    // told by position: 10 + 132 = 142 mm, with a tenth left for rounding.
    for (const labels::test::PdfWord& w : labels::test::pdfWords(QDir(pdfFolder).filePath(files.front()))) {
        words << w.text;
        // The reason's column starts 132 mm into the 10 mm margin.
        if (w.mm.left() >= 141.9)
            column << w.text;
        // HOSPITAL is from the first part of the reason and HIJA its last word, so both the
        // beginning and what goes on below are measured.
        if (w.text == QStringLiteral("HOSPITAL") || w.text == QStringLiteral("HIJA"))
            EXPECT_GE(w.mm.height(), 3.0)
                << w.text.toStdString() << " set smaller than the column's 8 pt: " << w.mm.height();
    }
    // Joined in reading order, the words must give the whole reason, so nothing was cut where the
    // line breaks.
    EXPECT_TRUE(column.join(u' ').contains(reason)) << column.join(u' ').toStdString();
    const QString all = words.join(u' ');
    EXPECT_TRUE(all.contains(QStringLiteral("MEDICO: DRA. MARTA GIL"))) << all.toStdString();
}

// The labels of a U.S. load from its return screen, its label unable to hold
// the lines of 20 medications: the label alone is refused, naming it, and
// the card list prints whole over two cards.
TEST_F(DeliveryScreensTest, AUsLoadWhoseLabelIsRefusedStillPrintsItsCardList)
{
    Preferences->Pais = QStringLiteral("9");
    // With the two lines every load has, these 18 make 20. The names run from NUMERO 3 to NUMERO
    // 20.
    for (int i = 0; i < 18; ++i) {
        const int med = 710 + i;
        const QString name = QStringLiteral("MEDICAMENTO NUMERO %1 20 MG").arg(i + 3);
        addMedication(med, name, QStringLiteral("30 COMP"), {{QStringLiteral("SPD"), true}});
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load8},
                {QStringLiteral("IDMEDICAMENTO"), med},
                {QStringLiteral("IDMEDICAMENTOR"), med},
                {QStringLiteral("SPD"), true},
                {QStringLiteral("TOMA5"), false},
                {QStringLiteral("CANTIDAD"), 7.0},
                {QStringLiteral("MEDICAMENTO"), name},
                {QStringLiteral("POSOLOGIA"), QStringLiteral("1 AT BREAKFAST")},
                {QStringLiteral("DOSIS"), QStringLiteral("1;0;0;0;").repeated(7)}});
    }
    // Done before the screen opens, since without the label screens the labels button is not
    // shown.
    registerLabelScreens(screens);
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->ImprimirEtiquetas->isVisible());
    QTemporaryDir dir;
    QStringList saved;
    {
        // The preview comes first and is saved so that its pages can be read after it closes; the
        // second window is the warning about the label.
        Modals answers({[&](QWidget* w) {
                            if (auto* preview = qobject_cast<labels::LabelPreviewDialog*>(w)) {
                                const QString file = dir.filePath(QStringLiteral("%1.pdf").arg(saved.size()));
                                // Noted only if the saving worked, so the count checked below also
                                // tells that the file was written.
                                if (preview->saveAs(file))
                                    saved << file;
                            }
                            w->close();
                        },
                        press("lblAceptar")});
        form->ImprimirEtiquetas->click();
        test::flushEvents();
        // The order tells the story: the card list comes through, and then the refusal of the
        // label is reported.
        EXPECT_EQ(answers.seen,
                  (QStringList{QStringLiteral("qorv::labels::LabelPreviewDialog"), QStringLiteral("qorv::TDlgError")}));
        // Two windows but one text, since the preview has no "Text" label.
        ASSERT_EQ(answers.texts.size(), 1);
        const QString warning = answers.texts.front();
        EXPECT_TRUE(warning.contains(QStringLiteral("LA ETIQUETA NO SE IMPRIME"))) << warning.toStdString();
        EXPECT_TRUE(warning.contains(QStringLiteral("(USA, RECARGA"))) << warning.toStdString();
        EXPECT_TRUE(
            warning.contains(QStringLiteral("SE HA IMPRESO EL RESTO DE LA RECARGA: LISTADO DE MEDICACIÓN EN TARJETAS")))
            << warning.toStdString();
        // Documents are named as the pharmacy knows them, never by a print job's name.
        EXPECT_FALSE(warning.contains(QRegularExpression(QStringLiteral("\\bLab?l?el\\b")))) << warning.toStdString();
    }
    ASSERT_EQ(saved.size(), 1);
    QString all;
    // Both pages go into one text, with a space after each word, so phrases such as "Card 1 of 2"
    // can be looked for, and a medication counts on whichever card it stands.
    for (int page = 1; page <= 2; ++page)
        for (const labels::test::PdfWord& w : labels::test::pdfWords(saved.front(), page))
            all += w.text + u' ';
    EXPECT_TRUE(all.contains(QStringLiteral("Card 1 of 2"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Card 2 of 2"))) << all.toStdString();
    for (int i = 0; i < 18; ++i)
        EXPECT_TRUE(all.contains(QStringLiteral("MEDICAMENTO NUMERO %1 20 MG").arg(i + 3))) << i;
}

// A load returned with no cell marked (a category's return of a blister
// none of whose cells came back) has no compliance figure on the return
// screen, as on the compliance screens: not 100 %.
TEST_F(DeliveryScreensTest, ALoadReturnedWithNoCellMarkedShowsNoFigure)
{
    // The return by category stores a date without going through the cells, which is how a load
    // comes to be returned with none marked.
    ASSERT_EQ(LoadLifeStore(*dm).returnByCategory(load8, QDate::currentDate()), CategoryReturn::Returned);
    ASSERT_TRUE(loadField(load8, "Adherencia").toString().isEmpty());
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    // Load 8 is now returned and the screen opens on the newest load not returned, so it has to be
    // looked up by its reference.
    form->edtRosseta->setText(QStringLiteral("8"));
    form->BlisterFindMouseDown();
    test::flushEvents();
    // Makes sure the search has reached load 8: an empty figure on load 7 would prove nothing.
    ASSERT_EQ(form->desk()->idRecarga(), load8);
    EXPECT_EQ(form->PORTOMAS->text(), QString()) << "shown as a figure";
    // The same load is asked of the compliance list, which must leave it out, so both places
    // agree.
    EXPECT_TRUE(CargasCumplimientoPaciente(*dm, AdherenciaGlobal(), form->desk()->idPaciente(), QVariant(), 8).empty())
        << "the compliance screens count it";
}

// One load taken through its whole return on one screen: cells marked, edited and taken back, the
// report, the undo and RETORNAR. Each step starts from what the one before stored, so their order
// cannot be changed freely.
TEST_F(DeliveryScreensTest, ReturnScreenMarksCellsReturnsUndoesAndPrints)
{
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    // The desk behind the form tells which load it is on. The pointer is used to the end, since
    // the same form stays open.
    ReturnDesk* desk = form->desk();
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->idRecarga(), load8) << "the newest load not returned";
    EXPECT_EQ(form->edtRosseta->text(), QStringLiteral("8"));
    EXPECT_EQ(form->Blister->cell(1).text, QStringLiteral(" 2"));
    EXPECT_EQ(form->Blister->cell(2).text, QString());
    // The counts are of pieces: a cell with half a tablet is marked so.
    EXPECT_EQ(form->Blister->cell(1).parts, QStringLiteral("\u00BD")) << "a whole and a half";
    EXPECT_EQ(form->Blister->cell(3).text, QStringLiteral(" 1"));
    EXPECT_EQ(form->Blister->cell(3).parts, QString()) << "a whole tablet";
    EXPECT_EQ(form->Blister->cell(4).text, QStringLiteral(" 1"));
    EXPECT_EQ(form->Blister->cell(4).parts, QStringLiteral("\u00BD")) << "half a tablet alone";
    // RETORNAR and the undo take turns: the first is offered without a return date, the second
    // with one.
    EXPECT_TRUE(form->LVerRet->isVisible());
    EXPECT_FALSE(form->MNoretornado->isVisible());

    // A cell without pills does nothing.
    form->CellClicked(2);
    test::flushEvents();
    // No answers are prepared for this click, because a cell without pills must not open a window
    // at all.
    EXPECT_EQ(loadField(load8, "TomasRetornadas").toInt(), 0);

    {
        Modals answers({takeAll()});
        Q_EMIT form->Blister->cellClicked(1);
        test::flushEvents();
        EXPECT_EQ(answers.seen, QStringList{QStringLiteral("qorv::TDlgToma")});
    }
    // TomasRetornadas counts cells and ComprimidosRetornados pieces: cell 1 is one take of two
    // pieces, a whole tablet and a half.
    EXPECT_EQ(loadField(load8, "TomasRetornadas").toInt(), 1);
    EXPECT_EQ(loadField(load8, "ComprimidosRetornados").toInt(), 2);
    // For the pharmacist the first cell taken back also gives the load its return date.
    EXPECT_EQ(dbToDate(loadField(load8, "FechaRetornado")), QDate::currentDate());
    EXPECT_EQ(form->Blister->cell(1).outline, QColor(Qt::red));
    EXPECT_TRUE(form->Blister->cell(1).hint.startsWith(QStringLiteral("MANUAL\n")));
    // The line's name is "(1/2) SINTROM 4 MG". In the list the half comes out as the quantity 0,5
    // after the name and no longer stands before it.
    EXPECT_TRUE(form->ListaTomas->toPlainText().contains(QStringLiteral("701 - SINTROM 4 MG 20 COMP  (0,5)")))
        << form->ListaTomas->toPlainText().toStdString();
    EXPECT_FALSE(form->LVerRet->isVisible());
    EXPECT_TRUE(form->MNoretornado->isVisible());
    {
        // Cell 4 holds the half tablet alone, so the dialog counts one piece.
        Modals answers({takeAll("1")});
        Q_EMIT form->Blister->cellClicked(4);
        test::flushEvents();
    }
    screenshot(form, "return-screen.png");

    // Editing a returned cell and cancelling changes nothing.
    {
        // A cell already returned brings a question first. Its Label1 goes on to the take dialog,
        // which is then cancelled.
        Modals answers({press("Label1"), press("Cancelar")});
        Q_EMIT form->Blister->cellClicked(4);
        test::flushEvents();
        EXPECT_EQ(answers.seen, (QStringList{QStringLiteral("qorv::TDlgConfirm"), QStringLiteral("qorv::TDlgToma")}));
    }
    // Still two cells: the cancelled edit neither removed the take nor counted it again.
    EXPECT_EQ(loadField(load8, "TomasRetornadas").toInt(), 2);

    // A returned cell: BORRAR takes it back.
    {
        // The same question accepted deletes the take, so no take dialog follows and one cell is
        // left.
        Modals answers({press("lblAceptar")});
        Q_EMIT form->Blister->cellClicked(4);
        test::flushEvents();
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("SELECCIONE LA OPCION QUE QUIERE REALIZAR CON LA TOMA")});
    }
    EXPECT_EQ(loadField(load8, "TomasRetornadas").toInt(), 1);
    // The cell goes back to the thin outline of one not returned.
    EXPECT_EQ(form->Blister->cell(4).outlineWidth, 1);

    // The report goes to the output as a preview, counted in its own form.
    form->Imprimir->click();
    test::flushEvents();
    EXPECT_EQ(printed, QStringList{QStringLiteral("TOMAS RETORNADAS")});
    EXPECT_EQ(previews, QList<bool>{true});
    // The report is made once and of the load as it now stands, with cell 1 alone returned.
    EXPECT_EQ(QDir(pdfFolder).entryList(QDir::Files).size(), 1);

    // The undo, confirmed.
    {
        // The undo asks before it acts, and this accepts it.
        Modals answers({press("lblAceptar")});
        form->MNoretornado->trigger();
        test::flushEvents();
    }
    EXPECT_TRUE(loadField(load8, "FechaRetornado").isNull());
    // The undo clears the cells along with the date: cell 1 was still marked until here.
    EXPECT_EQ(loadField(load8, "TomasRetornadas").toInt(), 0);
    EXPECT_TRUE(form->LVerRet->isVisible());

    // RETORNAR: the date alone.
    form->LVerRet->click();
    test::flushEvents();
    // RETORNAR stores the date without any cell being marked, and without a question.
    EXPECT_EQ(dbToDate(loadField(load8, "FechaRetornado")), QDate::currentDate());

    // The other load by its reference.
    form->edtRosseta->setText(QStringLiteral("7"));
    QMetaObject::invokeMethod(form->edtRosseta, "returnPressed");
    test::flushEvents();
    // The desk has changed to the load with reference 7, by way of the same field that showed 8.
    EXPECT_EQ(desk->idRecarga(), load7);
}

// The clicks a pharmacist makes: a cell taken back whole (TODA, ACEPTAR),
// the date typed, a click on RETORNAR; or RETORNAR alone, clicked twice. The
// return is stored and stays: a click where RETORNAR stands never reaches
// the undo, which only the menu's "Marcar como NO retornado" offers.
void clicksWhereRetornarStands(DeliveryScreensTest& t, TFormPacienteRetorno* form, bool realPointer, int load)
{
    // Where the pharmacist clicks: RETORNAR's place, shown or not.
    const auto clickRetornar = [&] {
        // A widget keeps its geometry while hidden, in its parent's coordinates, so this is
        // RETORNAR's place even when the button is gone.
        const QPoint at = form->LVerRet->geometry().center();
        QWidget* parent = form->LVerRet->parentWidget();
        if (realPointer) {
            test::realClick(parent, at);
            return;
        }
        // childAt finds the visible child at that point, so the click goes to whatever stands
        // there now, as a person's would. Clicking LVerRet directly would miss a button that had
        // taken its place.
        QWidget* under = parent->childAt(at);
        if (under)
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(parent, at));
        test::flushEvents();
    };
    // Clicks the middle of a cell on the drawing itself, by the pointer or by an event, so the
    // drawing's own hit test takes part.
    const auto clickCell = [&](int cell) {
        const QPoint at = form->Blister->cellRect(cell).center().toPoint();
        if (realPointer)
            test::realClick(form->Blister, at);
        else
            QTest::mouseClick(form->Blister, Qt::LeftButton, {}, at);
    };
    // Every question after the cell is recorded and answered "no".
    QStringList asked;
    // Used in place of Modals because the number of questions is not known beforehand: it answers
    // no to any TDlgConfirm and leaves other windows alone.
    QTimer recorder;
    recorder.setInterval(10);
    QObject::connect(&recorder, &QTimer::timeout, [&asked] {
        auto* c = qobject_cast<TDlgConfirm*>(QApplication::activeModalWidget());
        if (c && c->isVisible()) {
            asked << c->Text->text();
            c->done(kAnswerNo);
        }
    });
    bool taken = false;
    // Prepared before the cell is clicked, as the take dialog holds up that click until it is
    // closed.
    test::whenModalOf<TDlgToma>([&taken, realPointer](TDlgToma* dlg) {
        if (realPointer) {
            // Real clicks go to what is on top of the screen, so the dialog must be the active
            // window first.
            dlg->activateWindow();
            ASSERT_TRUE(test::waitFor([dlg] { return dlg->isActiveWindow(); }));
            test::realClick(dlg->LToda, dlg->LToda->rect().center());
            test::realClick(dlg->Aceptar, dlg->Aceptar->rect().center());
        } else {
            QTest::mouseClick(dlg->LToda, Qt::LeftButton);
            QTest::mouseClick(dlg->Aceptar, Qt::LeftButton);
        }
        // Set last, so a dialog that never became active leaves it false and the wait below fails.
        taken = true;
    });
    clickCell(4);
    // A real click comes by way of the window system, so the dialog may open only some time after
    // clickCell has returned.
    ASSERT_TRUE(test::waitFor([&taken] { return taken; }));
    test::flushEvents();
    EXPECT_EQ(t.loadField(load, "TomasRetornadas").toInt(), 1);
    EXPECT_FALSE(form->LVerRet->isVisible()) << "the cell gave the load today's date";
    recorder.start();
    // The date typed over what the cell put there, then RETORNAR's place.
    form->edtFecha->setFocus();
    // The calendar's signal is what a day picked by hand gives. It is today's date, so the picker
    // shows the same text as before.
    Q_EMIT form->edtFecha->calendarWidget()->clicked(QDate::currentDate());
    // RETORNAR is hidden at this moment, so the click may land on nothing or on what has moved
    // there; neither may undo the return.
    clickRetornar();
    // A second load: RETORNAR alone, then a second click on the same place.
    form->edtRosseta->setText(QStringLiteral("7"));
    // Looking up the other load also saves the date of the one shown.
    QMetaObject::invokeMethod(form->edtRosseta, "returnPressed");
    test::flushEvents();
    ASSERT_TRUE(form->LVerRet->isVisible());
    clickRetornar();
    EXPECT_EQ(dbToDate(t.loadField(t.load7, "FechaRetornado")), QDate::currentDate()) << "RETORNAR returned it";
    // The second half of a double click made in haste: RETORNAR has just gone, and its place must
    // not lead to the undo.
    clickRetornar();
    recorder.stop();
    // The undo asks for confirmation, so a click that had reached it would have left its question
    // here, answered no.
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    EXPECT_EQ(dbToDate(t.loadField(load, "FechaRetornado")), QDate::currentDate());
    // The cell taken back at the start is still counted after all these clicks.
    EXPECT_EQ(t.loadField(load, "TomasRetornadas").toInt(), 1);
    EXPECT_EQ(dbToDate(t.loadField(t.load7, "FechaRetornado")), QDate::currentDate());
    // The undo is the menu's, shown while a date is.
    EXPECT_TRUE(form->MNoretornado->isVisible());
    // No push button of the form may have the undo's words, shown or hidden, so none can appear
    // under the pointer later.
    for (QPushButton* b : form->findChildren<QPushButton*>())
        EXPECT_NE(b->text(), QStringLiteral("Marcar como NO retornado"));
}

TEST_F(DeliveryScreensTest, AClickWhereRetornarStandsNeverReachesTheUndo)
{
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    // With synthetic events, so it runs on the offscreen platform as well.
    clicksWhereRetornarStands(*this, form, false, load8);
}

TEST_F(DeliveryScreensTest, AClickWhereRetornarStandsNeverReachesTheUndoWithARealPointer)
{
    // Skipped, not failed, where no real pointer can be moved.
    if (!test::realMouseAvailable())
        GTEST_SKIP() << "needs the xcb platform and xdotool";
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    // The form has to be on top and active before the first real click, or another window would
    // receive it.
    form->activateWindow();
    form->raise();
    ASSERT_TRUE(test::waitFor([form] { return form->isActiveWindow(); }));
    clicksWhereRetornarStands(*this, form, true, load8);
    screenshot(form, "return-after-retornar.png");
}

// A finished load's labels print again from the return screen, through the
// label dispatch, for the load the screen shows; without the label printing
// the button is not there.
TEST_F(DeliveryScreensTest, ReturnScreenPrintsTheShownLoadsLabelsAgain)
{
    // No label opener is registered in SetUp, so this form is built without the labels button.
    auto* without = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(without, nullptr);
    EXPECT_FALSE(without->ImprimirEtiquetas->isVisible());

    QList<int> reprinted;
    // Takes the place of the label printing and notes the load it is asked for.
    screens.add(screenname::LabelsOfLoad, [&reprinted](const ScreenContext& c) -> QWidget* {
        reprinted << c.arguments.value(QStringLiteral("idRecarga")).toInt();
        return nullptr;
    });
    // A second form, opened after the registration; the first one stays as it was built and
    // remains in opened.
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->ImprimirEtiquetas->isVisible());
    EXPECT_EQ(form->ImprimirEtiquetas->text(), QStringLiteral("ETIQUETAS"));
    QTest::mouseClick(form->ImprimirEtiquetas, Qt::LeftButton);
    // The load passed on is the one the screen shows, the newest not returned.
    EXPECT_EQ(reprinted, QList<int>{load8});
}

// The return screen's "Seguimiento" menu: the follow-up on, the dialogs
// there, the pharmacist; each item opens its dialog for the screen's patient.
TEST_F(DeliveryScreensTest, ReturnScreenOffersTheFollowUpRecordsToThePharmacist)
{
    // Gives null when the form has no such menu, which is how the switched-off state is told.
    const auto menu = [](QWidget* w) { return w->findChild<QMenu*>(QStringLiteral("Seguimiento1")); };
    // This list of names hides the fixture's list of the same name; open() still puts its screens
    // into the fixture's.
    QStringList opened;
    QList<int> patients;
    // One opener for each of the three dialogs. The name is captured by copy, as the openers run
    // after the loop has ended.
    for (const QString& name : {screenname::PrmNew, screenname::IncidentNew, screenname::ResourceUseNew})
        screens.add(name, [&opened, &patients, name](const ScreenContext& c) -> QWidget* {
            opened << name;
            patients << c.arguments.value(QStringLiteral("idPaciente")).toInt();
            return nullptr;
        });
    auto* off = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(off, nullptr);
    // With the follow-up off the menu is not made at all, rather than made and left empty.
    EXPECT_EQ(menu(off), nullptr) << "the follow-up is off";

    // Written before the next form is opened, so that it is built with the follow-up on.
    inikeys::FollowUp.write(QStringLiteral("1"));
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(menu(form), nullptr);
    const auto items = menu(form)->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("PRM"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Incidencia con medicamento"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Uso de Recurso Sanitario"));
    for (QAction* a : items)
        a->trigger();
    // Triggered from first to last, the entries open the three dialogs in the same order, so no
    // entry opens another's.
    EXPECT_EQ(opened, (QStringList{screenname::PrmNew, screenname::IncidentNew, screenname::ResourceUseNew}));
    EXPECT_EQ(patients, (QList<int>{12, 12, 12}));
}

// The return date is a date picker: blank while the load has no return
// date, the date once one is set; a day picked on its calendar, today's
// too, is the date the next save stores.
TEST_F(DeliveryScreensTest, ReturnDateIsAPickerThatShowsNothingWithoutADate)
{
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
    ASSERT_NE(form, nullptr);
    form->resize(1366, 768);
    test::flushEvents();
    // Looked for as a QDateEdit, so a text box of the same name is not found and the ASSERT ends
    // the test.
    auto* picker = form->findChild<QDateEdit*>(QStringLiteral("edtFecha"));
    ASSERT_NE(picker, nullptr) << "a date picker, not a text box";
    EXPECT_TRUE(picker->calendarPopup());
    EXPECT_TRUE(picker->isVisible());
    // A date edit has a date at any time, so the blank is only what it shows; it may be made of
    // spaces and is compared trimmed.
    EXPECT_EQ(picker->text().trimmed(), QString()) << "no date: nothing shown";
    EXPECT_TRUE(form->LVerRet->isVisible());

    // RETORNAR shows today's date; the undo blanks it again.
    form->LVerRet->click();
    test::flushEvents();
    EXPECT_EQ(picker->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    {
        Modals answers({press("lblAceptar")});
        form->MNoretornado->trigger();
        test::flushEvents();
    }
    // Checked in the database before the picker, so the blank shown means that the load has no
    // date.
    EXPECT_TRUE(loadField(load8, "FechaRetornado").isNull());
    EXPECT_EQ(picker->text().trimmed(), QString());

    // Today picked while blank shows it though the picker's date is today.
    Q_EMIT picker->calendarWidget()->clicked(QDate::currentDate());
    EXPECT_EQ(picker->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    // Picking a day is enough to hide RETORNAR; nothing has been saved yet.
    EXPECT_FALSE(form->LVerRet->isVisible()) << "RETORNAR goes once a date shows";
    // Another day picked is stored by the next save (a search).
    const QDate day = QDate::currentDate().addDays(-2);
    // Two days back, so that the stored value cannot be mistaken for today's, which RETORNAR would
    // give.
    Q_EMIT picker->calendarWidget()->clicked(day);
    EXPECT_EQ(picker->text(), day.toString(QStringLiteral("dd/MM/yyyy")));
    // Enter in the reference field starts a search, and the search first saves the date shown.
    QMetaObject::invokeMethod(form->edtRosseta, "returnPressed");
    test::flushEvents();
    EXPECT_EQ(dbToDate(loadField(load8, "FechaRetornado")), day);
    // The load was read again after the save, so this text comes from the stored date.
    EXPECT_EQ(picker->text(), day.toString(QStringLiteral("dd/MM/yyyy"))) << "the stored date, shown again";
    EXPECT_FALSE(form->LVerRet->isVisible());
    screenshot(form, "return-date-picker.png");
}

TEST_F(DeliveryScreensTest, ReturnScreenForProfileTwoMarksCellsWithoutADate)
{
    auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn, 2);
    ASSERT_NE(form, nullptr);
    {
        Modals answers({takeAll()});
        Q_EMIT form->Blister->cellClicked(1);
        test::flushEvents();
    }
    EXPECT_EQ(loadField(load8, "TomasRetornadas").toInt(), 1);
    // The helper's take is stored and counted, but it does not give the load a return date as the
    // pharmacist's first take does.
    EXPECT_TRUE(loadField(load8, "FechaRetornado").isNull());
    // RETORNAR and the report are both refused. Each has its own Modals, so each refusal is
    // checked alone.
    for (QPushButton* b : {form->LVerRet, form->Imprimir}) {
        Modals answers({press("lblAceptar")});
        b->click();
        test::flushEvents();
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION")});
    }
    EXPECT_TRUE(loadField(load8, "FechaRetornado").isNull());
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(DeliveryScreensTest, ReturnScreenShowsTheDayOfTheAppsReadingOnlyWithTheCloudOn)
{
    // FechaRetornado_D is another column than FechaRetornado: the load has the app's reading but
    // is still not returned.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET FechaRetornado_D = '2024-03-06T10:15:00' WHERE idRecarga = :id"),
             {{QStringLiteral("id"), load8}});
    struct Case {
        int web;
        const char* shown;
    };
    // The same stored reading both times; the setting alone decides whether its day is shown,
    // without the hour.
    for (const Case& c : {Case{0, ""}, Case{1, "06/03/2024"}}) {
        inikeys::WebQorv.write(c.web);
        auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
        ASSERT_NE(form, nullptr);
        // The app's reading does not count as a return, so load 8 is still the newest not
        // returned.
        ASSERT_EQ(form->desk()->idRecarga(), load8);
        EXPECT_EQ(form->FRetorno_D->text(), QLatin1String(c.shown)) << c.web;
    }
    // Turned off again, so that the setting does not stay on after the test.
    inikeys::WebQorv.write(0);
}

TEST_F(DeliveryScreensTest, ScanAppMovesToTheTypedLoadWhetherAcceptedOrCancelled)
{
    // One button cancels the scan dialog and the other accepts it; stored tells which of them may
    // write.
    struct Case {
        const char* button;
        bool stored;
    };
    for (const Case& c : {Case{"Label3", false}, Case{"Aceptar22", true}}) {
        // Both loads are cleared at the start of each round, so the second begins like the first.
        // The 28 entries have their zero in the second cell of each day, the one without pills.
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Recarga SET Adherencia_d = NULL, FechaRetornado = NULL, UsoAlveolo = :u"),
                 {{QStringLiteral("u"), QStringLiteral("1;0;1;1;").repeated(7)}});
        auto* form = open<TFormPacienteRetorno>(screenname::PatientReturn);
        ASSERT_NE(form, nullptr);
        // The form starts on load 8, so ending on load 7 can only come from the typed code.
        ASSERT_EQ(form->desk()->idRecarga(), load8);
        {
            const QString button = QLatin1String(c.button);
            Modals answers({[button](QWidget* w) {
                // The code is typed before either button is pressed, so the cancelled round has
                // one too.
                if (auto* code = w->findChild<QLineEdit*>(QStringLiteral("BarCode")))
                    code->setText(QStringLiteral("0120075"));
                if (auto* b = w->findChild<QPushButton*>(button))
                    b->click();
                else
                    w->close();
            }});
            form->lScanAPP->click();
            test::flushEvents();
            EXPECT_EQ(answers.seen, QStringList{QStringLiteral("qorv::TDlgScanMovil")});
        }
        // The form moves to the load of the code in both rounds.
        EXPECT_EQ(form->desk()->idRecarga(), load7) << c.button;
        // Adherencia_d is written when the dialog was accepted and stays null when it was
        // cancelled.
        EXPECT_EQ(loadField(load7, "Adherencia_d").isNull(), !c.stored) << c.button;
    }
}

} // namespace
} // namespace qorv
