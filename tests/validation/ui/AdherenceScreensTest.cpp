// The adherence screens and the category screens offscreen, opened through
// the table of screen openers: the compliance screen and the blister view,
// the analysis, the listing filtered, sorted and printed, the return
// screen's figures, "SCAN APP" and "CAPTURA", the category delivery by a
// scan from the simulated dispenser, the category return and the
// refusals of profile 2.
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "data/Signature.h"
#include "labels/LabelOutput.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"
#include "support/ModalHooks.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"
#include "support/data/SignatureKeyPeer.h"
#include "support/dispenser/SimulatedDispenser.h"
#include "validation/ui/AdherenceScreens.h"
#include "validation/ui/BlisterDrawing.h"
#include "validation/ui/DeliveryScreens.h"
#include "validation/ui/FDlgAdherenciaBlister.h"
#include "validation/ui/FormPacienteRetorno.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Runs each action on the next modal window as it shows; closes any further.
class ModalActions {
public:
    // Polls every 10 ms. A modal dialog blocks the line that opens it but runs its own event loop,
    // in which this timer still fires, so the object has to exist before the click or signal that
    // opens the dialog.
    explicit ModalActions(std::vector<std::function<void(QWidget*)>> actions)
        : m_actions(std::move(actions))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A dialog that is still open at the next tick is passed over; otherwise it would be
            // listed twice and would use up the action meant for the dialog after it.
            if (!modal || !modal->isVisible() || modal == m_last)
                return;
            m_last = modal;
            names << modal->objectName();
            // Dialogs without a label named Text add a name but no text, so the two lists can
            // differ in length and must not be matched by index.
            if (auto* l = modal->findChild<QLabel*>(QStringLiteral("Text")))
                texts << l->text();
            // With one action and two dialogs, the first dialog gets the action and the second is
            // accepted through its lblAceptar button, or closed if it has none. An unexpected
            // message therefore shows up in the lists instead of blocking the test.
            if (m_next < m_actions.size())
                m_actions[m_next++](modal);
            else if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("lblAceptar")))
                ok->click();
            else
                modal->close();
        });
        m_timer.start();
    }
    QStringList names, texts;

private:
    std::vector<std::function<void(QWidget*)>> m_actions;
    size_t m_next = 0;
    QPointer<QWidget> m_last; // null again once the dialog is gone
    // Declared last and so destroyed first: no tick can reach the lists or actions after they are
    // gone.
    QTimer m_timer;
};

// Makes an action that presses the named button. A dialog without that button is closed, so a
// wrong name ends in a failed expectation and not in a test that waits forever.
std::function<void(QWidget*)> clickIn(const char* button)
{
    return [button](QWidget* w) {
        if (auto* b = w->findChild<QPushButton*>(QLatin1String(button)))
            b->click();
        else
            w->close();
    };
}

// A cell without an item reads as empty text, so a missing value fails the comparison instead of
// dereferencing null.
QString cellText(QTableWidget* g, int r, int c)
{
    return g->item(r, c) ? g->item(r, c)->text() : QString();
}

// Opens the screens through the same table of openers as the program, on a database with twelve
// patients. Patient 12 belongs to category 4 and has three returned loads, patient 3 has one, and
// the other ten have none.
class AdherenceScreensTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the lines below would go on with a data module that may not be there.
        if (HasFatalFailure())
            return;
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        Preferences->iGestionarInventario = false;
        Preferences->TipoBlister = 0;
        // The third argument is the profile: 1 is an administrator here, 2 the helper whom the
        // screens refuse. Some tests add a user of profile 0, who is not an administrator.
        user = addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 2);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        // Code 4 is the category that patient 12 is given below, and the one the category screens
        // are opened with.
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 0},
                {QStringLiteral("Codigo"), 4},
                {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")}});
        // Ids count from 1 while the loop counts from 0, so PACIENTE 11 with reference R11 gets id
        // 12 and is renamed ANA LOPEZ just below, and PACIENTE 2 is patient 3.
        for (int i = 0; i < 12; ++i)
            addPatient(QStringLiteral("PACIENTE %1").arg(i),
                       {{QStringLiteral("refPaciente"), QStringLiteral("R%1").arg(i)}});
        runQuery(dm->mainDb(),
                 QStringLiteral(
                     "UPDATE Paciente SET Nombre = 'ANA LOPEZ', CodCategoria = 4, Iactivo = 1 WHERE idPaciente = 12"));
        ASSERT_TRUE(dm->Paciente_SelByID(QStringLiteral("12")));
        addMedication(700, QStringLiteral("ENALAPRIL 5 MG"), QStringLiteral("28 COMP"),
                      {{QStringLiteral("SPD"), true}});
        // Three returned loads of patient 12 (the newest 50 %), one of patient 3.
        for (int ref = 1; ref <= 3; ++ref)
            loads << load(12, ref, QDate(2024, 3, 4).addDays(7 * (ref - 1)),
                          ref == 3 ? QStringLiteral("1;0;").repeated(14) : QStringLiteral("1;").repeated(28));
        load(3, 1, QDate(2024, 3, 4), QStringLiteral("1;").repeated(28));
        pdfFolder = folder.file(QStringLiteral("pdf"));
        QDir().mkpath(pdfFolder);
        // The services are filled in before the screens are registered with them, so the openers
        // get the test's signature and output.
        services.signature = &firma;
        // Each print gets a new recorder; the results add up in the fixture, which outlives them
        // all.
        services.output = [this](QWidget*) {
            return std::unique_ptr<labels::LabelOutput>(std::make_unique<PdfRecorder>(this));
        };
        registerDeliveryScreens(screens, services);
        registerAdherenceScreens(screens, services);
        // Takes the place of the photo screen: it notes the load it was asked to photograph and
        // returns no window, so CAPTURA can be tested without a camera.
        screens.add(screenname::BlisterPhoto, [this](const ScreenContext& c) -> QWidget* {
            photos << c.arguments.value(QStringLiteral("idRecarga")).toInt();
            return nullptr;
        });
        screens.setDataModule(dm.get());
        CrearAdherencia();
    }
    void TearDown() override
    {
        // The screens work on dm and Preferences, so they are destroyed before either of those
        // goes.
        opened.clear();
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // Adds a delivered and returned load of one week with 28 cells in use, four takes a day. With
    // start 04/03/2024 it ends on 10/03, was delivered on 03/03 and came back on 11/03. The
    // adherence has one entry per cell: "1;0;" fourteen times is 14 of 28, or 50 %. Tests that
    // need a load still out set FechaRetornado back to NULL.
    int load(int pac, int ref, const QDate& inicio, const QString& adherencia)
    {
        const int id = addLoad(pac,
                               {{QStringLiteral("refRecarga"), ref},
                                {QStringLiteral("idUsuario"), user},
                                {QStringLiteral("FechaInicio"), inicio},
                                {QStringLiteral("FechaFin"), inicio.addDays(6)},
                                {QStringLiteral("UsoAlveolo"), QStringLiteral("1;").repeated(28)},
                                {QStringLiteral("Adherencia"), adherencia},
                                {QStringLiteral("FechaEntrega"), inicio.addDays(-1)},
                                {QStringLiteral("FechaRetornado"), inicio.addDays(7)}});
        // One medicine with one pill in each cell, 28 in all. TOMA5 false marks an ordinary line;
        // the blister view's test adds one with TOMA5 true for the extra take.
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), id},
                {QStringLiteral("IDMEDICAMENTO"), 700},
                {QStringLiteral("IDMEDICAMENTOR"), 700},
                {QStringLiteral("SPD"), true},
                {QStringLiteral("TOMA5"), false},
                {QStringLiteral("CANTIDAD"), 28.0},
                {QStringLiteral("MEDICAMENTO"), QStringLiteral("ENALAPRIL 5 MG")},
                {QStringLiteral("DOSIS"), QStringLiteral("1;").repeated(28)}});
        return id;
    }
    struct PdfRecorder : labels::LabelOutput {
        explicit PdfRecorder(AdherenceScreensTest* t)
            : test(t)
        {
        }
        // Writes a real PDF into the test's folder and notes title and page count. Both are noted
        // before the PDF is written, so they alone do not prove that writing worked; the listing
        // test also looks for the file.
        bool print(const labels::Document& doc, const QString&, bool, QString* error) override
        {
            labels::PdfOutput pdf(test->pdfFolder);
            test->printed << doc.title;
            test->printedPages += int(doc.pages.size());
            return pdf.print(doc, QString(), false, error);
        }
        AdherenceScreensTest* test;
    };
    // Opens a screen as a hosted one, shows it and lets its queued events run before returning.
    // The fixture owns the window until opened is cleared. A null result means that the opener
    // gave no screen, as for a refused user, so callers check it before use.
    QWidget* open(const QString& name, QVariantMap args = {}, TDispenserTCP* dispenser = nullptr)
    {
        ScreenContext c = screens.context();
        c.dispenser = dispenser;
        args.insert(QStringLiteral("hosted"), true);
        c.arguments = args;
        QWidget* w = screens.open(name, c);
        if (!w)
            return nullptr;
        opened.emplace_back(w);
        w->resize(1200, 760);
        w->show();
        test::flushEvents();
        return w;
    }
    // Reads one column of a load straight from the database, past whatever a screen shows. The
    // column name becomes part of the SQL text, so it has to be a literal of the test; the id is
    // bound.
    QVariant loadField(int id, const char* f)
    {
        return dm->fgleerdato(QStringLiteral("SELECT %1 FROM Recarga WHERE idRecarga = :id").arg(QLatin1String(f)),
                              {{QStringLiteral("id"), id}});
    }
    // Writes a picture only if the environment variable names a folder, so an ordinary run leaves
    // no files behind.
    void screenshot(QWidget* w, const char* name)
    {
        const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
        if (!dir.isEmpty())
            w->grab().save(QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name));
    }
    // Finds a child by object name and type. It gives null for a null window, an unknown name or
    // another type, and most callers dereference the result at once, so renaming a widget in a
    // screen breaks these tests.
    template <class W>
    W* child(QWidget* w, const char* name)
    {
        return w ? w->findChild<W*>(QLatin1String(name)) : nullptr;
    }

    ScreenOpeners screens;
    DeliveryScreenServices services;
    FixedSignature firma{QStringLiteral("FIRMA")};
    std::vector<std::unique_ptr<QWidget>> opened;
    QString pdfFolder;
    QStringList printed;
    int printedPages = 0;
    // loads holds patient 12's loads in the order of their references: loads[0] and loads[1] are
    // at 100 %, loads[2] is the newest, at 50 %. Patient 3's load is not in it.
    QList<int> loads, photos;
    int user = 0;
};

TEST_F(AdherenceScreensTest, ComplianceScreenShowsTheLastLoadsAndOpensTheBlisterView)
{
    QWidget* s = open(screenname::PatientCompliance, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    // 50 is the newest load's own figure; the mean of 100, 100 and 50 would show 83.
    EXPECT_EQ(child<QLabel>(s, "lComplimiento")->text(), QStringLiteral("50%"));
    auto* grid = child<QTableWidget>(s, "DBGrid2");
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(cellText(grid, 0, 0), QStringLiteral("3")); // newest first
    EXPECT_EQ(cellText(grid, 0, 3), QStringLiteral("50"));
    EXPECT_EQ(grid->item(0, 3)->foreground().color(), QColor(0xFF, 0, 0));
    EXPECT_TRUE(child<QChartView>(s, "DBChart1")->isVisible());
    screenshot(s, "compliance.png");

    // CAMBIAR with a wrong blister count saves nothing.
    child<QLineEdit>(s, "NumBlisterPorPaciente")->setText(QStringLiteral("8a"));
    {
        ModalActions m({clickIn("lblAceptar")});
        child<QPushButton>(s, "Entrega")->click();
        test::flushEvents();
        EXPECT_EQ(m.texts,
                  QStringList{QStringLiteral("EL DATO A INTRODUCIR ES INCORRECTO: NUMERO DE BLISTERS A CONSULTAR")});
    }
    child<QLineEdit>(s, "NumBlisterPorPaciente")->setText(QStringLiteral("2"));
    child<QPushButton>(s, "Entrega")->click();
    test::flushEvents();
    // The accepted count reaches both the preferences in memory and the list, which shrinks from
    // three loads to two.
    EXPECT_EQ(Preferences->Num_blister_paciente, 2);
    EXPECT_EQ(grid->rowCount(), 2);

    // A double click opens the load's blister view.
    int shownPercent = -1;
    {
        // The values are read while the dialog is open, because it is gone once the signal below
        // returns. If no dialog came, shownPercent would stay at -1 and fail the last check.
        ModalActions m({[&](QWidget* w) {
            shownPercent = w->findChild<QLabel*>(QStringLiteral("PORTOMAS"))->text().toInt();
            screenshot(w, "blister-adherence.png");
            w->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
        }});
        // The signal is emitted directly in place of a mouse double click. The call returns when
        // the action above has closed the dialog.
        emit grid->cellDoubleClicked(0, 0);
        test::flushEvents();
        EXPECT_EQ(m.names, QStringList{QStringLiteral("FDlgAdherenciaBlister")});
    }
    EXPECT_EQ(shownPercent, 50);
}

// A user who is not an administrator sees the patient's threshold, take
// window and notes but cannot change them; the number of blisters
// considered and CAMBIAR stay theirs, and CAMBIAR saves only that number.
TEST_F(AdherenceScreensTest, ComplianceScreenLeavesTheBlisterCountToEveryUser)
{
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Paciente SET JCumpliBlister = 80, TTomasVal = 45, NotasCumplimiento = 'NOTA' "
                            "WHERE idPaciente = 12"));
    // Profile 0 is not an administrator's, which the assertion below confirms before the screen is
    // opened.
    addUser(QStringLiteral("MOSTRADOR"), QStringLiteral("mostrador"), 0);
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("mostrador"), QString()));
    ASSERT_FALSE(dm->Usuario_isAdmin());
    QWidget* s = open(screenname::PatientCompliance, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(child<QLineEdit>(s, "PorCumpliblister")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(s, "TTomasVal")->isEnabled());
    EXPECT_TRUE(child<QPlainTextEdit>(s, "NotasCumplimiento")->isReadOnly());
    EXPECT_TRUE(child<QLineEdit>(s, "NumBlisterPorPaciente")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(s, "Entrega")->isEnabled());

    child<QLineEdit>(s, "NumBlisterPorPaciente")->setText(QStringLiteral("2"));
    child<QPushButton>(s, "Entrega")->click();
    test::flushEvents();
    EXPECT_EQ(Preferences->Num_blister_paciente, 2);
    EXPECT_EQ(child<QTableWidget>(s, "DBGrid2")->rowCount(), 2);
    // Read from the database, because boxes that look right would not show whether CAMBIAR had
    // written the patient's row.
    const auto row = dm->rows(
        QStringLiteral("SELECT JCumpliBlister, TTomasVal, NotasCumplimiento FROM Paciente WHERE idPaciente = 12"));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.front().value(QStringLiteral("JCumpliBlister")).toInt(), 80);
    EXPECT_EQ(row.front().value(QStringLiteral("TTomasVal")).toInt(), 45);
    EXPECT_EQ(row.front().value(QStringLiteral("NotasCumplimiento")).toString(), QStringLiteral("NOTA"));
}

// Another workstation: "blisters" stores the number of blisters the
// compliance screens consider (its argument) as that screen's CAMBIAR
// does; the other roles make or check a signature.
TEST(AdherenceScreensPeer, Run)
{
    // An ordinary run of the whole program reaches this test too, without a role, and must not
    // change anything then.
    if (test::peerRole().isEmpty()) {
        GTEST_SKIP() << "run by the two-program tests only";
    }
    if (test::peerRole() == QLatin1String("blisters")) {
        // The workstation's work is done under the full program's name, and the name is reset
        // before returning.
        setExecutableNameOverride(QStringLiteral("Qorv"));
        {
            // A data module of its own, as a second workstation has. The inner block frees the
            // preferences before this module and its connection are destroyed.
            TDM other;
            ASSERT_EQ(other.Open(), OpenStatus::Opened);
            ASSERT_TRUE(CreatePreferences(other.mainDb().connectionName()));
            // A missing argument would read as 0, so callers pass the count as the first one.
            Preferences->Num_blister_paciente = test::peerArguments().value(0).toInt();
            EXPECT_TRUE(SavePreferences());
            FreePreferences();
        }
        setExecutableNameOverride(QString());
        return;
    }
    test::runSignatureKeyPeer();
}

// CAMBIAR changes the patient's threshold and notes and the number of
// blisters considered, which another workstation changed meanwhile: one
// decision for both, nothing stored, as the message says; the screen shows
// what is stored, and CAMBIAR again stores both.
TEST_F(AdherenceScreensTest, CambiarStoresNothingWhenTheBlisterCountChangedAtAnotherWorkstation)
{
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Paciente SET JCumpliBlister = 80, TTomasVal = 45, NotasCumplimiento = 'NOTA' "
                            "WHERE idPaciente = 12"));
    ASSERT_TRUE(dm->Usuario_isAdmin());
    QWidget* s = open(screenname::PatientCompliance, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    // The count before anyone changes it. The other workstation stores 5 only after this screen
    // has read its 8, so that the screen's value is out of date when CAMBIAR is pressed.
    ASSERT_EQ(child<QLineEdit>(s, "NumBlisterPorPaciente")->text(), QStringLiteral("8"));
    QString said;
    ASSERT_TRUE(test::runPeer(QStringLiteral("AdherenceScreensPeer.Run"), QStringLiteral("blisters"),
                              {QStringLiteral("5")}, &said))
        << said.toStdString();

    // Types all three values and presses CAMBIAR, returning the messages shown. Everything is
    // typed anew on each call because a refused CAMBIAR puts the stored values back in the boxes.
    const auto change = [&] {
        child<QLineEdit>(s, "PorCumpliblister")->setText(QStringLiteral("70"));
        child<QPlainTextEdit>(s, "NotasCumplimiento")->setPlainText(QStringLiteral("NUEVA NOTA"));
        child<QLineEdit>(s, "NumBlisterPorPaciente")->setText(QStringLiteral("3"));
        ModalActions m({clickIn("lblAceptar")});
        child<QPushButton>(s, "Entrega")->click();
        test::flushEvents();
        return m.texts;
    };
    // Joins what the database holds, for example 80|NOTA|5. The blister count comes from newly
    // constructed preferences, since the global ones could hold a value that was never stored.
    const auto stored = [&] {
        const auto row = dm->rows(
            QStringLiteral("SELECT JCumpliBlister, NotasCumplimiento FROM Paciente WHERE idPaciente = 12"));
        return row.empty() ? QString()
                           : row.front().value(QStringLiteral("JCumpliBlister")).toString() + QLatin1Char('|')
                + row.front().value(QStringLiteral("NotasCumplimiento")).toString() + QLatin1Char('|')
                + QString::number(TPreferences(dm->mainDb().connectionName()).Num_blister_paciente);
    };
    // The first attempt meets the other workstation's 5: neither the patient's 70 nor the count of
    // 3 is stored, and all the boxes go back to the stored values.
    EXPECT_EQ(change(), QStringList{PreferenciasCambiadasFueraTexto()});
    EXPECT_EQ(stored(), QStringLiteral("80|NOTA|5"));
    EXPECT_EQ(child<QLineEdit>(s, "NumBlisterPorPaciente")->text(), QStringLiteral("5"));
    EXPECT_EQ(child<QLineEdit>(s, "PorCumpliblister")->text(), QStringLiteral("80"));
    EXPECT_EQ(child<QPlainTextEdit>(s, "NotasCumplimiento")->toPlainText(), QStringLiteral("NOTA"));

    // The screen has now seen the 5, so the same input is no longer in conflict and is stored
    // without a message.
    EXPECT_EQ(change(), QStringList{});
    EXPECT_EQ(stored(), QStringLiteral("70|NUEVA NOTA|3"));
}

// A CAMBIAR the database does not store (it refuses the preferences' row)
// says so and why, the screen shows what is stored, and nothing typed stays
// in memory for a later save to write.
TEST_F(AdherenceScreensTest, ACambiarThatStoresNothingSaysWhyAndShowsWhatIsStored)
{
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Paciente SET JCumpliBlister = 80, TTomasVal = 45, NotasCumplimiento = 'NOTA' "
                            "WHERE idPaciente = 12"));
    ASSERT_TRUE(dm->Usuario_isAdmin());
    QWidget* s = open(screenname::PatientCompliance, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(child<QLineEdit>(s, "NumBlisterPorPaciente")->text(), QStringLiteral("8"));
    // Both kinds of statement are refused, so the save fails whether it updates the row of CONF or
    // inserts one.
    for (const char* when : {"UPDATE", "INSERT"})
        runQuery(
            dm->mainDb(),
            QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON CONF BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                .arg(QLatin1String(when)));
    child<QLineEdit>(s, "PorCumpliblister")->setText(QStringLiteral("70"));
    child<QLineEdit>(s, "NumBlisterPorPaciente")->setText(QStringLiteral("3"));
    QStringList said;
    {
        ModalActions m({clickIn("lblAceptar")});
        child<QPushButton>(s, "Entrega")->click();
        test::flushEvents();
        said = m.texts;
    }
    // The triggers have to go before the save further down, which is meant to succeed.
    for (const char* when : {"UPDATE", "INSERT"})
        runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(when)));
    EXPECT_EQ(said, QStringList{CumplimientoNoGuardadoTexto(QString())});
    EXPECT_EQ(child<QLineEdit>(s, "NumBlisterPorPaciente")->text(), QStringLiteral("8"));
    EXPECT_EQ(child<QLineEdit>(s, "PorCumpliblister")->text(), QStringLiteral("80"));
    // The typed 3 must be gone from memory as well. The save that follows would otherwise store it
    // without the user asking, and the re-read count would be 3 instead of 8.
    EXPECT_EQ(Preferences->Num_blister_paciente, 8);
    ASSERT_TRUE(SavePreferences());
    EXPECT_EQ(TPreferences(dm->mainDb().connectionName()).Num_blister_paciente, 8);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = 12")).toInt(), 80);
}

// This workstation runs since before another one made the pharmacy's
// signature key with its first signature. CAMBIAR on a patient's
// compliance screen, by a user who is not an administrator, stores the
// blister count: the signature still verifies at a workstation started
// afterwards.
TEST_F(AdherenceScreensTest, CambiarOnTheComplianceScreenKeepsTheSignatureKeyMadeElsewhere)
{
    // A file path, which hides the fixture's signature object of the same name in this test. The
    // signing and the verifying workstation both get it.
    const QString firma = folder.file(QStringLiteral("firma.txt"));
    QString said;
    // The key is made after this process loaded its preferences in SetUp, so what it holds in
    // memory dates from before the key.
    ASSERT_TRUE(test::runPeer(QStringLiteral("AdherenceScreensPeer.Run"), QStringLiteral("sign"), {firma}, &said))
        << said.toStdString();
    addUser(QStringLiteral("MOSTRADOR"), QStringLiteral("mostrador"), 0);
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("mostrador"), QString()));
    QWidget* s = open(screenname::PatientCompliance, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    child<QLineEdit>(s, "NumBlisterPorPaciente")->setText(QStringLiteral("3"));
    child<QPushButton>(s, "Entrega")->click();
    test::flushEvents();
    EXPECT_EQ(Preferences->Num_blister_paciente, 3);
    // Saving the count must not write back the state from before the key; the key has to be
    // present here, and the verifying run below shows that it still fits the signature.
    EXPECT_FALSE(Preferences->FirmaClave.isEmpty());
    ASSERT_TRUE(test::runPeer(QStringLiteral("AdherenceScreensPeer.Run"), QStringLiteral("verify"), {firma}, &said))
        << said.toStdString();
}

// The patient's own percentage reads the decimal comma and point alike and
// shows again with the comma; the whole minutes refuse decimals, naming the
// box, and nothing is saved.
TEST_F(AdherenceScreensTest, CompliancePercentageReadsEitherDecimalMarkAndRefusalsNameTheBox)
{
    struct Case {
        const char* box;
        const char* typed;
        QVariant stored; // JCumpliBlister after CAMBIAR, or nothing when refused
        const char* error;
    };
    // 4,5 and 4.5 both become 4.5. 100,5 is refused although the box takes decimals, being above
    // 100 %, and 4,5 is refused in the minutes box, which takes whole numbers.
    const Case cases[] = {
        {"PorCumpliblister", "4,5", 4.5, ""},
        {"PorCumpliblister", "4.5", 4.5, ""},
        {"PorCumpliblister", "100,5", QVariant(), "EL DATO A INTRODUCIR ES INCORRECTO: % CUMPLIMIENTO BLISTER"},
        {"TTomasVal", "4,5", QVariant(), "EL DATO A INTRODUCIR ES INCORRECTO: TIEMPO VIGENCIA TOMA (Minutos)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        // Back to NULL for each case, so that a refused value cannot be mistaken for the 4.5 an
        // earlier case stored.
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Paciente SET JCumpliBlister = NULL, TTomasVal = NULL WHERE idPaciente = 12"));
        QWidget* s = open(screenname::PatientCompliance, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
        ASSERT_NE(s, nullptr);
        auto* box = child<QLineEdit>(s, c.box);
        // The text is typed key by key, because setText would bypass any validator of the box and
        // could put in text that a user cannot type.
        box->setFocus();
        box->clear();
        QTest::keyClicks(box, QLatin1String(c.typed));
        QStringList texts;
        {
            ModalActions m({clickIn("lblAceptar")});
            child<QPushButton>(s, "Entrega")->click();
            test::flushEvents();
            texts = m.texts;
        }
        const QVariant now = dm->fgleerdato(
            QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = 12"));
        // An invalid QVariant marks a refusal: the message has to name the box, and the column has
        // to be still NULL.
        if (!c.stored.isValid()) {
            EXPECT_EQ(texts, QStringList{QLatin1String(c.error)});
            EXPECT_TRUE(now.isNull()) << now.toString().toStdString();
            continue;
        }
        EXPECT_TRUE(texts.isEmpty()) << texts.join(u'|').toStdString();
        EXPECT_DOUBLE_EQ(now.toDouble(), c.stored.toDouble());
        // Opened anew, so the text comes from the stored number: both 4,5 and 4.5 have to come
        // back with the comma.
        s = open(screenname::PatientCompliance, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(child<QLineEdit>(s, "PorCumpliblister")->text(), QStringLiteral("4,5"));
    }
}

TEST_F(AdherenceScreensTest, AnalysisListsTheMedicationWithExactTotals)
{
    // One pill of medicine 700 came back from take 2 of the newest load. The comment carries the
    // code, the name and the amount between bars.
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), loads[2]},
            {QStringLiteral("idToma"), 2},
            {QStringLiteral("CANTIDADCOMPRIMIDOS"), 1},
            {QStringLiteral("Comentario"), QStringLiteral("|700|ENALAPRIL|1\r\n")}});
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Paciente SET FechaAlta = '2023-01-09T00:00:00' WHERE idPaciente = 12"));
    QWidget* s = open(QStringLiteral("Paciente_AnalisisAdherencia"),
                      {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(child<QLabel>(s, "LabelAlta")->text(), QStringLiteral("09/01/2023"));
    EXPECT_EQ(child<QLabel>(s, "LabelBaja")->text(), QString());
    auto* progress = child<QProgressBar>(s, "PB");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisible());
    child<QDateEdit>(s, "edtFecha")->setDate(QDate(2024, 3, 11));
    child<QPushButton>(s, "Label2")->click();
    test::flushEvents();
    EXPECT_FALSE(progress->isVisible()) << "shown only while the analysis runs";
    // One step for each load analysed, here the two that start on or after 11/03/2024; the load of
    // 04/03 is left out.
    EXPECT_EQ(progress->maximum(), 2);
    EXPECT_EQ(progress->value(), 2);
    auto* meds = child<QTableWidget>(s, "DBGIMedi");
    ASSERT_EQ(meds->rowCount(), 1);
    EXPECT_EQ(cellText(meds, 0, 0), QStringLiteral("700"));
    EXPECT_EQ(child<QTableWidget>(s, "DBGrid2")->rowCount(), 2); // the loads of 11/03 and 18/03
    // Two loads of 28 cells with one pill each.
    EXPECT_EQ(child<QLabel>(s, "LenBlister")->text(), QStringLiteral("56"));
    EXPECT_EQ(child<QLabel>(s, "LRetor")->text(), QStringLiteral("1"));
    // One pill of 56 came back, so 55 of 56 were taken: 98.214 %, shown with two decimals. The 50
    // % in the newest load's adherence column plays no part in this figure.
    EXPECT_EQ(child<QLabel>(s, "Ladherencia")->text(), QStringLiteral("98.21"));
    // Night only: the rows of cells 4, 8, ... 28.
    child<QComboBox>(s, "Ltoma")->setCurrentIndex(4);
    test::flushEvents();
    // Two loads of seven nights each.
    EXPECT_EQ(child<QLabel>(s, "LenBlister")->text(), QStringLiteral("14"));
}

// The blister adherence view of one load: the drawing the load and the
// pharmacy ask for, the cells as taken or not, the extra take, the figures,
// the comment stored by SALIR only, the detail per take.
TEST_F(AdherenceScreensTest, BlisterViewDrawsTheLoadAndStoresTheCommentOnSalirOnly)
{
    const int id = loads[2];
    // Four kinds of cell in one load: cell 1 is "-", cell 2 is 0, cell 3 is 4 and the other 25 are
    // 1, which makes 28.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET Adherencia = :a, Coment = 'antes' WHERE idRecarga = :id"),
             {{QStringLiteral("a"), QStringLiteral("-;0;4;") + QStringLiteral("1;").repeated(25)},
              {QStringLiteral("id"), id}});
    // The extra take: a line with TOMA5 true and a single dose, besides the 28 cells of the
    // ordinary line.
    insert(QStringLiteral("RecargaLinea"),
           {{QStringLiteral("IDRECARGA"), id},
            {QStringLiteral("IDMEDICAMENTO"), 700},
            {QStringLiteral("IDMEDICAMENTOR"), 700},
            {QStringLiteral("SPD"), true},
            {QStringLiteral("TOMA5"), true},
            {QStringLiteral("CANTIDAD"), 1.0},
            {QStringLiteral("MEDICAMENTO"), QStringLiteral("ENALAPRIL 5 MG")},
            {QStringLiteral("DOSIS"), QStringLiteral("1")}});
    // Which drawing: square for a square-grid pharmacy without a machine,
    // round by preference, 7 x 3 for a load of that form whatever else.
    const struct {
        int tipoBlister;
        int formaBlister;
        BlisterDrawing::View view;
        BlisterDrawing::Form form;
    } drawings[] = {{1, 0, BlisterDrawing::View::Square, BlisterDrawing::Form::Cells28},
                    {0, 0, BlisterDrawing::View::Round, BlisterDrawing::Form::Cells28},
                    {1, 1, BlisterDrawing::View::Round, BlisterDrawing::Form::Cells21}};
    for (const auto& d : drawings) {
        // Names the failing case in one number: 10, 0 or 11 for the blister type and the form.
        SCOPED_TRACE(d.tipoBlister * 10 + d.formaBlister);
        Preferences->TipoBlister = d.tipoBlister;
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FormaBlister = :f WHERE idRecarga = :id"),
                 {{QStringLiteral("f"), d.formaBlister}, {QStringLiteral("id"), id}});
        // The dialog is loaded without being shown, so no event loop has to be left; the drawing
        // is decided as the load is read.
        TFDlgAdherenciaBlister dlg(*dm, nullptr);
        dlg.UICragarCarga(id);
        EXPECT_EQ(dlg.Blister->view(), d.view);
        EXPECT_EQ(dlg.Blister->form(), d.form);
    }
    // Back to the 28-cell form for the checks below, since the last case left the load at 7 x 3.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FormaBlister = 0 WHERE idRecarga = :id"),
             {{QStringLiteral("id"), id}});
    Preferences->TipoBlister = 0;

    {
        TFDlgAdherenciaBlister dlg(*dm, nullptr);
        dlg.UICragarCarga(id);
        EXPECT_FALSE(dlg.Blister->cell(1).visible) << "a \"-\" cell is hidden although in use";
        EXPECT_EQ(dlg.Blister->cell(2).fill, BlisterDrawing::markedColour()) << "not taken";
        // The 4 looks like a cell not taken but counts as a correct one in the figures: with the
        // 25 ones it makes the 26 checked at the end.
        EXPECT_EQ(dlg.Blister->cell(3).fill, BlisterDrawing::markedColour()) << "a 4 is drawn not taken";
        EXPECT_EQ(dlg.Blister->cell(4).fill, QColor(Qt::white));
        EXPECT_EQ(dlg.Blister->cell(4).text, QStringLiteral(" 1"));
        EXPECT_TRUE(dlg.Blister->centreShown()) << "the extra take holds a pill";
        EXPECT_NE(dlg.Blister->cell(BlisterDrawing::kCentre).fill, BlisterDrawing::markedColour());
        // Returned: 26 good of 27 cells, the extra take good too.
        EXPECT_EQ(dlg.PORTOMAS->text(), QStringLiteral("96"));
        EXPECT_EQ(dlg.PORTOMAS->palette().color(QPalette::WindowText), QColor(0, 0x80, 0)) << "95 or more";
        // The medicines: the whole blister, then per take with the extra one.
        EXPECT_EQ(dlg.DBGrid2->rowCount(), 1);
        // The detail splits the one row into a row per take. LIBRE, the fifth, is there because of
        // the extra take's line.
        dlg.IverDet->setChecked(true);
        QStringList takes;
        for (int r = 0; r < dlg.DBGrid2->rowCount(); ++r)
            takes << dlg.DBGrid2->item(r, 2)->text();
        EXPECT_EQ(takes, (QStringList{"DESAYUNO", "COMIDA", "CENA", "NOCHE", "LIBRE"}));
        dlg.Coment->setPlainText(QStringLiteral("revisado"));
        // Leaves the dialog by another way than SALIR, with a changed comment in the box.
        dlg.reject();
    }
    EXPECT_EQ(loadField(id, "Coment").toString(), QStringLiteral("antes")) << "closed without SALIR";
    // The extra take came back: its centre is drawn not taken.
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), id},
            {QStringLiteral("idToma"), 29},
            {QStringLiteral("CANTIDADCOMPRIMIDOS"), 1}});
    // A new dialog reads the load again, now with take 29, the one after the 28 cells, recorded as
    // returned.
    TFDlgAdherenciaBlister dlg(*dm, nullptr);
    dlg.UICragarCarga(id);
    EXPECT_EQ(dlg.Blister->cell(BlisterDrawing::kCentre).fill, BlisterDrawing::markedColour());
    // Correct are the 25 ones and the 4, so 26; wrong are the 0 and the returned extra take, so 2.
    // The "-" cell is not counted. 26 of 28 is 92.86, cut to 92 and not rounded up.
    EXPECT_EQ(dlg.PORTOMAS->text(), QStringLiteral("92"));
    EXPECT_EQ(dlg.TCorrectas->text(), QStringLiteral("26"));
    EXPECT_EQ(dlg.Tincorrectas->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.PORTOMAS->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0)) << "under 95";
    dlg.Coment->setPlainText(QStringLiteral("revisado"));
    // The button behind SALIR, the one way out that writes the comment.
    dlg.Aceptar->click();
    EXPECT_EQ(loadField(id, "Coment").toString(), QStringLiteral("revisado"));
}

// In the full program a shown dialog gives its labels the scheme colour,
// all but those tagged to keep their own: the blister view's percentage and
// total adherence stay red below the threshold and green at or above it, as
// the program shows them.
TEST_F(AdherenceScreensTest, TheBlisterViewsFiguresKeepTheirColoursWhenTheProgramShowsThem)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    // Resets the program name when the test ends, also through a failed assertion. The fixture's
    // TearDown does not do it, and later tests would run under this name.
    const struct Restore {
        ~Restore() { setExecutableNameOverride(QString()); }
    } restore;
    Preferences->Por_cumpli_blister = 95;
    // Called again after the threshold changed, as SetUp had already called it with the earlier
    // preferences.
    CrearAdherencia();
    // Two pills of 28 came back from the load of 50 %: 92,86 % of them taken.
    for (int toma : {2, 4})
        insert(QStringLiteral("RecargaTomasRetornadas"),
               {{QStringLiteral("idRecarga"), loads[2]},
                {QStringLiteral("idToma"), toma},
                {QStringLiteral("CANTIDADCOMPRIMIDOS"), 1},
                {QStringLiteral("Comentario"), QStringLiteral("|700|ENALAPRIL|1\r\n")}});
    const struct {
        int load;
        const char* percent;
        QColor colour;
    } cases[] = {{loads[2], "50", QColor(0xFF, 0, 0)}, {loads[0], "100", QColor(0, 0x80, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        QString percent;
        QColor percentColour, totalColour;
        // Text and colours are copied out while the dialog is open, because its labels do not
        // outlive it. Closing it lets VerAdherenciaBlister return.
        ModalActions m({[&](QWidget* w) {
            const auto* p = w->findChild<QLabel*>(QStringLiteral("PORTOMAS"));
            const auto* t = w->findChild<QLabel*>(QStringLiteral("Ladherencia"));
            percent = p->text();
            percentColour = p->palette().color(QPalette::WindowText);
            totalColour = t->palette().color(QPalette::WindowText);
            w->close();
        }});
        VerAdherenciaBlister(*dm, c.load, nullptr, nullptr);
        EXPECT_EQ(m.names, QStringList{QStringLiteral("FDlgAdherenciaBlister")});
        EXPECT_EQ(percent, QLatin1String(c.percent));
        EXPECT_EQ(percentColour, c.colour);
        // For the newest load the total is 26 of 28 pills, 92.86 %, and so under 95 like its 50 %.
        // Nothing came back from the oldest, so both of its figures are green.
        EXPECT_EQ(totalColour, c.colour);
    }
}

// The analysis judges by the patient's own threshold; without one the
// control line lies at 0 and every figure is green.
TEST_F(AdherenceScreensTest, AnalysisColoursByThePatientsOwnThresholdAndDrawsTheControlLineAtZeroWithoutOne)
{
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), loads[2]},
            {QStringLiteral("idToma"), 2},
            {QStringLiteral("CANTIDADCOMPRIMIDOS"), 1},
            {QStringLiteral("Comentario"), QStringLiteral("|700|ENALAPRIL|1\r\n")}});
    QWidget* s = open(QStringLiteral("Paciente_AnalisisAdherencia"),
                      {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    child<QDateEdit>(s, "edtFecha")->setDate(QDate(2024, 3, 11));
    auto* grid = child<QTableWidget>(s, "DBGrid2");
    // The same two colours mark the figures in the list and the total under it.
    const QColor green(0, 0x80, 0), red(0xFF, 0, 0);
    const struct {
        QVariant own;
        double control;
        QColor load100, load96, total;
    } cases[] = {{QVariant(), 0, green, green, green}, {99, 99, green, red, red}, {90, 90, green, green, green}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // The threshold changes under the open screen, and the button then runs the analysis
        // again, so each run has to read the patient's threshold anew. An empty QVariant stores
        // NULL.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET JCumpliBlister = :j WHERE idPaciente = 12"),
                 {{QStringLiteral("j"), c.own}});
        child<QPushButton>(s, "Label2")->click();
        test::flushEvents();
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(cellText(grid, 0, 4), QStringLiteral("100"));
        // One pill of 28 came back: 27 of 28 is 96.43. With a threshold of 99 this load and the
        // total of 98.21 are red and the load at 100 stays green; with 90 all three are green.
        EXPECT_EQ(cellText(grid, 1, 4), QStringLiteral("96.43"));
        EXPECT_EQ(grid->item(0, 4)->foreground().color(), c.load100);
        EXPECT_EQ(grid->item(1, 4)->foreground().color(), c.load96);
        auto* total = child<QLabel>(s, "Ladherencia");
        EXPECT_EQ(total->text(), QStringLiteral("98.21"));
        EXPECT_EQ(total->palette().color(QPalette::WindowText), c.total);
        const QList<QAbstractSeries*> series = child<QChartView>(s, "DBChart1")->chart()->series();
        // The second series is the control line: two points at the same height, the patient's
        // threshold or 0.
        ASSERT_EQ(series.size(), 2);
        const auto* line = qobject_cast<QLineSeries*>(series.at(1));
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->count(), 2);
        for (const QPointF& p : line->points())
            EXPECT_EQ(p.y(), c.control);
    }
}

TEST_F(AdherenceScreensTest, ListingFiltersSortsAndPrints)
{
    QWidget* s = open(QStringLiteral("FormAdherencia"));
    ASSERT_NE(s, nullptr);
    auto* grid = child<QTableWidget>(s, "DBGrid1");
    // One row for each patient with loads, numbers 3 and 12; the ten without any are not listed.
    ASSERT_EQ(grid->rowCount(), 2);
    screenshot(s, "adherence-listing.png");
    // Unsorted until a title is clicked: the patients' own order.
    EXPECT_EQ(cellText(grid, 0, 2), QStringLiteral("PACIENTE 2"));
    // Qt reports section -1 while no column is marked as sorted.
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), -1);
    // A click on the title "% CUMPLIMIENTO" sorts ascending, a second one
    // descending.
    const auto clickTitle = [grid](int section) {
        QHeaderView* h = grid->horizontalHeader();
        // Clicks the middle of the title in the header's viewport, so that the header's own mouse
        // handling does the sorting, as for a user.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
        test::flushEvents();
    };
    clickTitle(3);
    EXPECT_EQ(cellText(grid, 0, 3), QStringLiteral("50"));
    EXPECT_EQ(grid->horizontalHeaderItem(3)->foreground().color(), QColor(0x80, 0, 0)) << "the sorted title is maroon";
    EXPECT_EQ(grid->horizontalHeaderItem(2)->foreground().color(), QColor(0x4E, 0x68, 0x9A));
    clickTitle(3);
    EXPECT_EQ(cellText(grid, 0, 3), QStringLiteral("100"));
    // R11 is the reference of patient 12, because the references count from 0 and the ids from 1.
    child<QLineEdit>(s, "edtPaciente")->setText(QStringLiteral("R11"));
    child<QPushButton>(s, "Ver")->click();
    test::flushEvents();
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(cellText(grid, 0, 2), QStringLiteral("ANA LOPEZ"));
    // The lower list follows the patient who is left: the three loads of patient 12.
    EXPECT_EQ(child<QTableWidget>(s, "DBGrid2")->rowCount(), 3);
    child<QPushButton>(s, "Label2")->click();
    test::flushEvents();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printedPages, 1);
    EXPECT_FALSE(QDir(pdfFolder).entryList({QStringLiteral("*.pdf")}).isEmpty());
    // The list's pop-up: "Filtro" > "Aplicar Filtro", "Quitar Filtro".
    ASSERT_EQ(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_EQ(grid->actions().size(), 1);
    EXPECT_EQ(grid->actions().front()->text(), QStringLiteral("Filtro"));
    QMenu* filtro = grid->actions().front()->menu();
    ASSERT_NE(filtro, nullptr);
    ASSERT_EQ(filtro->actions().size(), 2);
    EXPECT_EQ(filtro->actions()[0]->text(), QStringLiteral("Aplicar Filtro"));
    EXPECT_EQ(filtro->actions()[1]->text(), QStringLiteral("Quitar Filtro"));
    // "Quitar Filtro" lists every patient again.
    filtro->actions()[1]->trigger();
    test::flushEvents();
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_TRUE(child<QLineEdit>(s, "edtPaciente")->text().isEmpty());
}

TEST_F(AdherenceScreensTest, ReturnScreenShowsFiguresTakesAppCodesAndPhotographs)
{
    // The newest load, not returned yet: no figures.
    const int fresh = load(12, 4, QDate(2024, 3, 25), QString());
    // The load helper fills in a return date, so it is taken away here to leave a blister that is
    // still out.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaRetornado = NULL WHERE idRecarga = :k"),
             {{QStringLiteral("k"), fresh}});
    QWidget* s = open(screenname::PatientReturn, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(child<QLabel>(s, "PORTOMAS")->text().isEmpty());
    ASSERT_TRUE(child<QPushButton>(s, "lScanAPP")->isVisible());
    // The app's code for this load: the first three takes, the third missed.
    {
        // 0120046 is patient 012, load 004 and one character for three takes: 6 is 110 in binary,
        // so taken, taken, missed.
        ModalActions m({[](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("BarCode"))->setText(QStringLiteral("0120046"));
            w->findChild<QPushButton*>(QStringLiteral("Aceptar22"))->click();
        }});
        child<QPushButton>(s, "lScanAPP")->click();
        test::flushEvents();
        EXPECT_EQ(m.names.value(0), QStringLiteral("DlgScanMovil"));
    }
    // The fourth entry is the first take the code says nothing about, stored as "-".
    EXPECT_EQ(loadField(fresh, "Adherencia_d").toString().left(8), QStringLiteral("1;1;0;-;"));
    EXPECT_EQ(dbToDate(loadField(fresh, "FechaRetornado")), QDate::currentDate());
    // The figures can appear a little after the dialog has closed, so they are waited for and not
    // read at once.
    ASSERT_TRUE(test::waitFor([&] { return !child<QLabel>(s, "PORTOMAS")->text().isEmpty(); }));
    // Two of the three known takes are good: 66.67 %, cut to 66. The takes marked "-" count
    // neither as correct nor as wrong.
    EXPECT_EQ(child<QLabel>(s, "PORTOMAS")->text(), QStringLiteral("66"));
    EXPECT_EQ(child<QLabel>(s, "TCorrectas")->text(), QStringLiteral("2"));
    EXPECT_EQ(child<QLabel>(s, "Tincorrectas")->text(), QStringLiteral("1"));
    EXPECT_FALSE(child<QPushButton>(s, "lScanAPP")->isVisible());
    screenshot(s, "return-figures.png");
    child<QPushButton>(s, "LCaptura")->click();
    test::flushEvents();
    EXPECT_EQ(photos, QList<int>{fresh});

    // The helper is refused the photograph and the app codes.
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    {
        // One refusal message for each of the two buttons. The scan button is hidden by now, but
        // click still works on a hidden, enabled button, so this tests the refusal itself and not
        // the visibility.
        ModalActions m({clickIn("lblAceptar"), clickIn("lblAceptar")});
        child<QPushButton>(s, "LCaptura")->click();
        test::flushEvents();
        child<QPushButton>(s, "lScanAPP")->click();
        test::flushEvents();
        EXPECT_EQ(m.texts.size(), 2);
    }
    EXPECT_EQ(photos.size(), 1);
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
}

// A load of 14 cells in use: five code characters carry its 14 takes and
// one spare bit. The code is taken whole, every cell stored as taken.
TEST_F(AdherenceScreensTest, AnAppCodeWhoseLastCharacterHasSpareBitsIsStoredWhole)
{
    const int half = load(12, 5, QDate(2024, 4, 1), QString());
    // The first 14 cells are in use and the other 14 are not, and the return date is removed so
    // that the blister can still be returned.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET FechaRetornado = NULL, UsoAlveolo = :u WHERE idRecarga = :k"),
             {{QStringLiteral("k"), half},
              {QStringLiteral("u"), QStringLiteral("1;").repeated(14) + QStringLiteral("0;").repeated(14)}});
    QWidget* s = open(screenname::PatientReturn, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}});
    ASSERT_NE(s, nullptr);
    {
        // Patient 012, load 005, then five characters of three bits each: 7 is 111 in binary, so
        // 15 bits are all set. Fourteen are takes and the fifteenth belongs to no cell.
        ModalActions m({[](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("BarCode"))->setText(QStringLiteral("01200577777"));
            w->findChild<QPushButton*>(QStringLiteral("Aceptar22"))->click();
        }});
        child<QPushButton>(s, "lScanAPP")->click();
        test::flushEvents();
        // A second name here would be a message refusing the code; its text is printed if that
        // happens.
        EXPECT_EQ(m.names, QStringList{QStringLiteral("DlgScanMovil")}) << m.texts.join(u'|').toStdString();
    }
    // The spare bit must not spill into cell 15: exactly 14 cells are taken, and the 14 unused
    // ones are "-".
    EXPECT_EQ(loadField(half, "Adherencia_d").toString(),
              QStringLiteral("1;").repeated(14) + QStringLiteral("-;").repeated(14));
    EXPECT_EQ(dbToDate(loadField(half, "FechaRetornado")), QDate::currentDate());
}

TEST_F(AdherenceScreensTest, CategoryDeliveryTakesAScanFromTheDispenser)
{
    // Made with addLoad, because the load helper would fill in the delivery date and the blister
    // would no longer be waiting.
    const int waiting = addLoad(12,
                                {{QStringLiteral("refRecarga"), 9},
                                 {QStringLiteral("idUsuario"), user},
                                 {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, 29), QTime(10, 0))},
                                 {QStringLiteral("FechaInicio"), QDate(2024, 4, 1)},
                                 {QStringLiteral("FechaFin"), QDate(2024, 4, 7)}});
    test::SimulatedDispenser sim;
    TDispenserTCP tcp(sim.loopbackConfig());
    ASSERT_TRUE(tcp.isListening());
    sim.connectTo(tcp.serverPort());
    ASSERT_TRUE(sim.waitConnected());
    // The simulator being connected is not enough: the program's side also has to have registered
    // it as a client before a scan is sent.
    ASSERT_TRUE(test::waitFor([&] { return tcp.HasClients(); }));
    QWidget* s = open(QStringLiteral("FormCategoriaEntrega"),
                      {{QStringLiteral("IDCateCode"), QStringLiteral("4")},
                       {QStringLiteral("IDCateDesc"), QStringLiteral("RESIDENCIA SOL")}},
                      &tcp);
    ASSERT_NE(s, nullptr);
    auto* grid = child<QTableWidget>(s, "DBGrid1");
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_FALSE(child<QPushButton>(s, "LValidar")->isVisible());
    screenshot(s, "category-delivery.png");
    // Watches before the scan is sent, as the scan opens the dialog from the event loop and not
    // from a click in this test.
    ModalActions m({clickIn("Label1")});
    // Patient 0012, load 009, check digit 8: 3*1 + 2 + 3*9 = 32, and 32 + 8 is a multiple of ten.
    sim.emitGetBarcode(QStringLiteral("00120098"));
    ASSERT_TRUE(test::waitFor([&] { return !loadField(waiting, "FechaEntrega").isNull(); }));
    test::flushEvents();
    EXPECT_EQ(grid->rowCount(), 0);
    // The signature was asked for as one of a delivery.
    EXPECT_EQ(firma.ultimoTipo, FirmaTipoEntrega);
    // The screen was given a pointer to tcp, a local variable here, so it has to be destroyed
    // before this function returns; TearDown would come too late.
    opened.clear();
}

// The language file holds the list caption of the screen's design, the
// delivery one; validation mode shows its own whatever the file holds.
TEST_F(AdherenceScreensTest, ValidationModeKeepsItsListCaptionAfterTheLanguageFile)
{
    const QString path = folder.file(QStringLiteral("Qorv.lng"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The byte order mark of little-endian UTF-16. The entry is then written as the string's
        // 16-bit units in memory, two bytes each, which fits this mark on a little-endian machine.
        f.write("\xFF\xFE");
        const QString entry = QStringLiteral(
            "FormCategoriaEntrega.Label1.text=BLISTER PENDIENTE DE ENTREGA||||||||\r\n");
        f.write(reinterpret_cast<const char*>(entry.utf16()), entry.size() * 2);
    }
    // Loaded after the inner block has closed the file, so that the whole entry is on disk. It
    // replaces the language set up by SetUp.
    CreateLenguaje(path);
    for (const bool validacion : {true, false}) {
        SCOPED_TRACE(validacion);
        QWidget* s = open(
            QStringLiteral("FormCategoriaEntrega"),
            {{QStringLiteral("IDCateCode"), QStringLiteral("4")}, {QStringLiteral("IValidacion"), validacion}});
        ASSERT_NE(s, nullptr);
        // In delivery mode the caption equals the file's text; in validation mode the file's text
        // must not win over the mode's own.
        EXPECT_EQ(child<QLabel>(s, "Label1")->text(),
                  validacion ? QStringLiteral("BLISTER PENDIENTE DE VALIDACION")
                             : QStringLiteral("BLISTER PENDIENTE DE ENTREGA"));
        // The validation list is titled as its menu entry, not "Entrega Blister".
        EXPECT_EQ(s->windowTitle(),
                  validacion ? QStringLiteral("Validacion por Categoria") : QStringLiteral("Entrega Blister"));
    }
}

TEST_F(AdherenceScreensTest, CategoryDeliveryFiltersByPickupDateAndModeInCountryThree)
{
    Preferences->Pais = QStringLiteral("3");
    // Adds a prepared load that is not delivered yet. All of them start on 01/04/2024, so they
    // differ in pickup date and delivery mode alone.
    const auto waiting = [&](int ref, const QDate& recogida, int modo) {
        return addLoad(12,
                       {{QStringLiteral("refRecarga"), ref},
                        {QStringLiteral("idUsuario"), user},
                        {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, 29), QTime(10, 0))},
                        {QStringLiteral("FechaInicio"), QDate(2024, 4, 1)},
                        {QStringLiteral("FechaFin"), QDate(2024, 4, 7)},
                        {QStringLiteral("FechaRecogida"), recogida},
                        {QStringLiteral("LEntrega"), modo}});
    };
    // Loads 21 and 22 share the pickup date and differ in mode; 21 and 23 share the mode and
    // differ in date. Each filter below can thus be told from the other.
    waiting(21, QDate(2024, 4, 2), 1);
    waiting(22, QDate(2024, 4, 2), 0);
    waiting(23, QDate(2024, 4, 5), 1);
    QWidget* s = open(QStringLiteral("FormCategoriaEntrega"),
                      {{QStringLiteral("IDCateCode"), QStringLiteral("4")},
                       {QStringLiteral("IDCateDesc"), QStringLiteral("RESIDENCIA SOL")}});
    ASSERT_NE(s, nullptr);
    auto* grid = child<QTableWidget>(s, "DBGrid1");
    auto* inicio = child<QComboBox>(s, "LFechaCarga");
    auto* recogida = child<QComboBox>(s, "CRecogida");
    auto* modo = child<QComboBox>(s, "CLRecoger");
    ASSERT_TRUE(recogida->isVisible());
    EXPECT_EQ(modo->currentIndex(), 1) << "sent to the care home";
    EXPECT_EQ(grid->rowCount(), 3) << "the start date lists all three";
    const auto refs = [&] {
        QStringList out;
        const int col = 1; // RECARGA
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->item(r, col)->text();
        return out;
    };
    // The dates 05/04 and 02/04, the later one first.
    ASSERT_EQ(recogida->count(), 2);
    EXPECT_EQ(recogida->itemText(0), QStringLiteral("05/04/2024"));
    recogida->setCurrentIndex(1); // 02/04/2024
    test::flushEvents();
    // 22 has the same date but the other mode, and 23 the same mode but the other date.
    EXPECT_EQ(refs(), QStringList{QStringLiteral("21")});
    EXPECT_TRUE(inicio->currentText().isEmpty()) << "the pickup date leaves the start date out";
    // The other mode: the box keeps its date, the list is that mode's.
    modo->setCurrentIndex(0);
    test::flushEvents();
    EXPECT_EQ(recogida->currentText(), QStringLiteral("02/04/2024"));
    // In the other mode only load 22 is waiting, so its date is the one entry left in the box.
    EXPECT_EQ(recogida->count(), 1);
    EXPECT_EQ(refs(), QStringList{QStringLiteral("22")});
    // A start date chosen again lists by it alone.
    inicio->setCurrentIndex(1);
    test::flushEvents();
    EXPECT_TRUE(recogida->currentText().isEmpty());
    // Back to all three loads: neither the pickup date nor the mode chosen before narrows the list
    // by start date.
    EXPECT_EQ(grid->rowCount(), 3);
    screenshot(s, "category-delivery-pickup.png");
    Preferences->Pais = QStringLiteral("0");
}

// In validation mode a pickup date whose loads are all validated leaves the
// pickup-date box once VALIDAR TODOS is done.
TEST_F(AdherenceScreensTest, CategoryValidationRefreshesThePickupDatesAfterValidatingAll)
{
    Preferences->Pais = QStringLiteral("3");
    Preferences->iValvcargasCate = 1;
    Preferences->iValTodasCeldas = 0;
    // Two loads with different pickup dates, so the box starts with two entries and each date
    // disappears with its single load.
    for (const auto& [ref, recogida] : {std::pair{31, QDate(2024, 4, 2)}, std::pair{32, QDate(2024, 4, 5)}})
        addLoad(12,
                {{QStringLiteral("refRecarga"), ref},
                 {QStringLiteral("idUsuario"), user},
                 {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, 29), QTime(10, 0))},
                 {QStringLiteral("FechaInicio"), QDate(2024, 4, 1)},
                 {QStringLiteral("FechaFin"), QDate(2024, 4, 7)},
                 {QStringLiteral("FechaRecogida"), recogida},
                 {QStringLiteral("LEntrega"), 1}});
    QWidget* s = open(QStringLiteral("FormCategoriaEntrega"),
                      {{QStringLiteral("IDCateCode"), QStringLiteral("4")}, {QStringLiteral("IValidacion"), true}});
    ASSERT_NE(s, nullptr);
    auto* recogida = child<QComboBox>(s, "CRecogida");
    ASSERT_EQ(recogida->count(), 2);
    {
        // Accepts up to two dialogs, the question before the batch and the message after it.
        ModalActions m({clickIn("lblAceptar"), clickIn("lblAceptar")});
        child<QPushButton>(s, "LValidartodos")->click();
        test::flushEvents();
    }
    EXPECT_EQ(child<QTableWidget>(s, "DBGrid1")->rowCount(), 0);
    EXPECT_EQ(recogida->count(), 0);
    EXPECT_FALSE(child<QPushButton>(s, "LValidar")->isEnabled()) << "no load left to validate";
    Preferences->Pais = QStringLiteral("0");
}

// VALIDAR TODOS and ENTREGAR TODOS say how many loads they saved, with the
// information picture, instead of only emptying the list.
TEST_F(AdherenceScreensTest, CategoryBatchesSayHowManyLoadsTheySaved)
{
    struct Caso {
        bool validacion;
        const char* boton;
        QString mensaje;
    };
    const Caso casos[] = {
        {true, "LValidartodos", QStringLiteral("CARGAS VALIDADAS: %1")},
        {false, "Entrega", QStringLiteral("CARGAS ENTREGADAS: %1")},
    };
    Preferences->iValvcargasCate = 1;
    Preferences->iValTodasCeldas = 0;
    // Runs on through both cases, giving references 21 and 22 and then 23 and 24, so no reference
    // is used twice for the patient.
    int ref = 20;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.boton);
        for (int i = 0; i < 2; ++i)
            addLoad(12,
                    {{QStringLiteral("refRecarga"), ++ref},
                     {QStringLiteral("idUsuario"), user},
                     {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 5, 1), QTime(10, 0))},
                     {QStringLiteral("FechaInicio"), QDate(2024, 5, 6)},
                     {QStringLiteral("FechaFin"), QDate(2024, 5, 12)}});
        QWidget* s = open(
            QStringLiteral("FormCategoriaEntrega"),
            {{QStringLiteral("IDCateCode"), QStringLiteral("4")}, {QStringLiteral("IValidacion"), caso.validacion}});
        ASSERT_NE(s, nullptr);
        auto* grid = child<QTableWidget>(s, "DBGrid1");
        // Taken from the list and not written as 2: in the delivery case the two loads validated
        // in the first case stand beside the two new ones.
        const int listadas = grid->rowCount(); // the validated ones wait for delivery too
        ASSERT_GE(listadas, 2);
        bool informacion = false;
        int tras = -1; // the rows the list shows behind the count
        const auto aceptar = clickIn("lblAceptar");
        // The first dialog, the question, is just accepted. The second, the message with the
        // count, is inspected before it is accepted; if it never came, tras would stay at -1 and
        // fail.
        ModalActions m({aceptar, [&](QWidget* w) {
                            if (auto* i = w->findChild<QLabel*>(QStringLiteral("ImageInfo")))
                                informacion = i->isVisible();
                            tras = grid->rowCount();
                            aceptar(w);
                        }});
        child<QPushButton>(s, caso.boton)->click();
        test::flushEvents();
        EXPECT_EQ(grid->rowCount(), 0);
        // Searched among all the texts, because the question's text is in the list as well.
        EXPECT_TRUE(m.texts.contains(caso.mensaje.arg(listadas))) << m.texts.join(u'|').toStdString();
        EXPECT_TRUE(informacion);
        EXPECT_EQ(tras, 0) << "the count stands over the list as it now is";
        opened.clear();
    }
}

// A patient with one blister sees its point on the compliance chart: an
// area or a line of one point draws nothing.
TEST_F(AdherenceScreensTest, TheComplianceChartShowsTheOneBlisterOfAPatient)
{
    // Counts the clearly red pixels; the comparison adds 1 or 0 for each. The limits leave room
    // for the blended shades at the edges of a line.
    const auto rojos = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return n;
    };
    // One load at 93 % with the control line at 80, so the point and the threshold lie at
    // different heights.
    LoadComplianceRow fila;
    fila.finicio = QDate(2026, 12, 15);
    fila.ffin = QDate(2026, 12, 21);
    fila.porCumpli = 93;
    fila.lineaControl = 80;
    fila.colorCumpliReal = 1;
    const QImage uno = ComplianceChartImage({fila}, QSize(600, 300));
    EXPECT_GT(rojos(uno), 0) << "the blister's point and its threshold are drawn";
}

TEST_F(AdherenceScreensTest, CategoryReturnReturnsAllAndOpensTheDetail)
{
    for (int id : loads)
        runQuery(
            dm->mainDb(),
            QStringLiteral(
                "UPDATE Recarga SET FechaRetornado = NULL, FechaEntrega = '2024-03-20T00:00:00' WHERE idRecarga = :k"),
            {{QStringLiteral("k"), id}});
    QWidget* s = open(QStringLiteral("FormCategoriaRetorno"), {{QStringLiteral("IDCateCode"), QStringLiteral("4")}});
    ASSERT_NE(s, nullptr);
    auto* grid = child<QTableWidget>(s, "DBGrid1");
    ASSERT_EQ(grid->rowCount(), 3);
    // All three loads were given the same delivery date, so that one date in the box lists them
    // all.
    EXPECT_EQ(child<QComboBox>(s, "LFechaCarga")->currentText(), QStringLiteral("20/03/2024"));
    screenshot(s, "category-return.png");
    // The detail of one load opens the return screen fixed to it, and the
    // patient list opens next on the category.
    dm->SelectedCodcategoria = -1;
    {
        // Set up before the signal, which does not return while the return screen is open.
        test::whenModalNamed(QStringLiteral("FormPacienteRetorno"), [](QWidget* w) { w->close(); });
        emit grid->cellDoubleClicked(0, 0);
        test::flushEvents();
    }
    // Was -1 before the double click, so the 4 comes from opening the detail.
    EXPECT_EQ(dm->SelectedCodcategoria, 4);
    {
        ModalActions m({clickIn("lblAceptar")});
        child<QPushButton>(s, "Entrega")->click();
        test::flushEvents();
    }
    // The database has to show today's return for each of the three loads; an empty list alone
    // would not prove that they were saved.
    for (int id : loads)
        EXPECT_EQ(dbToDate(loadField(id, "FechaRetornado")), QDate::currentDate()) << id;
    EXPECT_EQ(grid->rowCount(), 0);
}

// On the category delivery and return screens, choosing a date puts the
// focus in the code box, where the next label is read.
TEST_F(AdherenceScreensTest, ChoosingADateOnACategoryDeskPutsTheFocusOnTheCodeBox)
{
    // Gives the return screen two delivery dates to choose from; the third load stays returned and
    // out of the list.
    for (const auto& [id, entrega] : {std::pair{loads[0], QDate(2024, 3, 20)}, std::pair{loads[1], QDate(2024, 3, 27)}})
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Recarga SET FechaRetornado = NULL, FechaEntrega = :d WHERE idRecarga = :k"),
                 {{QStringLiteral("d"), QDateTime(entrega, QTime(0, 0))}, {QStringLiteral("k"), id}});
    // The delivery screen lists by start date, so two loads still waiting, a week apart, give it
    // two dates as well.
    for (const auto& [ref, inicio] : {std::pair{41, QDate(2024, 4, 1)}, std::pair{42, QDate(2024, 4, 8)}})
        addLoad(12,
                {{QStringLiteral("refRecarga"), ref},
                 {QStringLiteral("idUsuario"), user},
                 {QStringLiteral("FechaRealizado"), QDateTime(inicio.addDays(-3), QTime(10, 0))},
                 {QStringLiteral("FechaInicio"), inicio},
                 {QStringLiteral("FechaFin"), inicio.addDays(6)}});
    for (const char* name : {"FormCategoriaEntrega", "FormCategoriaRetorno"}) {
        SCOPED_TRACE(name);
        QWidget* s = open(QLatin1String(name), {{QStringLiteral("IDCateCode"), QStringLiteral("4")}});
        ASSERT_NE(s, nullptr);
        s->activateWindow();
        // Qt reports a focus widget only for the active window, so the focus can be checked only
        // after this.
        ASSERT_TRUE(test::waitFor([s] { return s->isActiveWindow(); }));
        auto* dates = child<QComboBox>(s, "LFechaCarga");
        auto* grid = child<QTableWidget>(s, "DBGrid1");
        // The focus is first put on the list, so that finding it in the code box later is the
        // effect of choosing a date.
        grid->setFocus();
        test::flushEvents();
        ASSERT_EQ(QApplication::focusWidget(), grid);
        // Looks for an entry that is neither the current one nor blank, since choosing the current
        // one again would signal no change.
        int other = -1;
        for (int i = 0; i < dates->count() && other < 0; ++i)
            if (i != dates->currentIndex() && !dates->itemText(i).isEmpty())
                other = i;
        ASSERT_GE(other, 0);
        dates->setCurrentIndex(other);
        test::flushEvents();
        EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(s, "edtRosseta"));
        // The delivery screen is gone before the return screen is opened, so the two do not
        // compete for the active window.
        opened.clear();
    }
}

// Both return screens carry "Archivo > Cerrar", first in their menu bar,
// which closes them as their exit button does.
TEST_F(AdherenceScreensTest, TheReturnScreensCloseFromTheirFileMenu)
{
    struct Case {
        QString screen;
        QVariantMap args;
        const char* item;
    };
    // The same menu entry has a different object name on each screen, hence the name in the table.
    const Case cases[] = {
        {screenname::PatientReturn, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}}, "Exit1"},
        {QStringLiteral("FormCategoriaRetorno"), {{QStringLiteral("IDCateCode"), QStringLiteral("4")}}, "Cerrar1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.toStdString());
        QWidget* s = open(c.screen, c.args);
        ASSERT_NE(s, nullptr);
        auto* bar = s->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
        ASSERT_NE(bar, nullptr);
        ASSERT_FALSE(bar->actions().isEmpty());
        QMenu* archivo = bar->actions().front()->menu();
        ASSERT_NE(archivo, nullptr);
        EXPECT_EQ(archivo->title(), QStringLiteral("Archivo"));
        QAction* cerrar = archivo->findChild<QAction*>(QLatin1String(c.item));
        ASSERT_NE(cerrar, nullptr);
        EXPECT_EQ(cerrar->text(), QStringLiteral("Cerrar"));
        // Being a child of the menu does not yet mean being shown in it; the action also has to be
        // among its entries.
        EXPECT_TRUE(archivo->actions().contains(cerrar));
        ASSERT_TRUE(s->isVisible());
        screenshot(s, c.item == QLatin1String("Exit1") ? "patient-return-menu.png" : "category-return-menu.png");
        cerrar->trigger();
        test::flushEvents();
        EXPECT_FALSE(s->isVisible());
    }
}

// The return screen a category's list opens for one load says whose blister
// it is, and its exit button closes it.
TEST_F(AdherenceScreensTest, TheReturnOpenedFromTheCategoryNamesThePatientAndItsExitCloses)
{
    for (int id : loads)
        runQuery(
            dm->mainDb(),
            QStringLiteral(
                "UPDATE Recarga SET FechaRetornado = NULL, FechaEntrega = '2024-03-20T00:00:00' WHERE idRecarga = :k"),
            {{QStringLiteral("k"), id}});
    QWidget* s = open(QStringLiteral("FormCategoriaRetorno"), {{QStringLiteral("IDCateCode"), QStringLiteral("4")}});
    ASSERT_NE(s, nullptr);
    auto* grid = child<QTableWidget>(s, "DBGrid1");
    ASSERT_GT(grid->rowCount(), 0);
    QString title, nombre;
    bool exitShown = false;
    bool leftOpen = false;
    // Becomes null if the screen is deleted while its events run below, so the action can tell a
    // screen that is gone from one left open.
    QPointer<QWidget> screen;
    test::whenModalNamed(QStringLiteral("FormPacienteRetorno"), [&](QWidget* w) {
        screen = w;
        title = screen->findChild<QLabel*>(QStringLiteral("lblTitulo"))->text();
        // Read while the screen is open, so that the title is compared with the patient selected
        // at that moment.
        nombre = dm->Paciente() ? dm->Paciente()->nombre : QString();
        auto* exit = screen->findChild<QToolButton*>(QStringLiteral("btnSalir"));
        exitShown = exit->isVisible();
        QTest::mouseClick(exit, Qt::LeftButton);
        test::flushEvents();
        // Still there once its exit was pressed and what that queued has
        // run: closed here so the test ends.
        if (screen && screen->isVisible()) {
            // Remembered before closing, as afterwards a screen closed by the test would look like
            // one closed by its own button.
            leftOpen = true;
            screen->close();
        }
    });
    emit grid->cellDoubleClicked(0, 0);
    test::flushEvents();
    // A filled title is proof as well: by now the screen may have been deleted and the pointer be
    // null.
    ASSERT_TRUE(screen || !title.isEmpty()) << "the return screen opened";
    EXPECT_FALSE(nombre.isEmpty());
    // The two spaces before "del" are part of the title and are compared as they stand.
    EXPECT_EQ(title, QStringLiteral("Retorno del Blister  del Paciente ") + nombre);
    EXPECT_TRUE(exitShown);
    EXPECT_FALSE(leftOpen) << "the exit button closed the screen";
}

TEST_F(AdherenceScreensTest, CategoryReturnRemembersTheDateOfTheLastDetailUntilTheStartScreenForgetsIt)
{
    // The oldest load gets 20/03 and the other two 27/03, so the remembered date differs from the
    // latest one, which the screen chooses by itself.
    const QDate dias[] = {QDate(2024, 3, 20), QDate(2024, 3, 27), QDate(2024, 3, 27)};
    for (int i = 0; i < loads.size() && i < 3; ++i)
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Recarga SET FechaRetornado = NULL, FechaEntrega = :d WHERE idRecarga = :k"),
                 {{QStringLiteral("d"), QDateTime(dias[i], QTime(0, 0))}, {QStringLiteral("k"), loads[i]}});
    const QVariantMap cat{{QStringLiteral("IDCateCode"), QStringLiteral("4")}};
    // The same category with the argument that makes the screen forget the remembered date.
    QVariantMap forget = cat;
    forget.insert(QStringLiteral("forgetReturnDate"), true);
    QWidget* s = open(QStringLiteral("FormCategoriaRetorno"), forget);
    ASSERT_NE(s, nullptr);
    auto* fechas = child<QComboBox>(s, "LFechaCarga");
    ASSERT_EQ(fechas->currentText(), QStringLiteral("27/03/2024"));
    fechas->setCurrentText(QStringLiteral("20/03/2024"));
    {
        // The detail of a load of the older date is opened and closed.
        test::whenModalNamed(QStringLiteral("FormPacienteRetorno"), [](QWidget* w) { w->close(); });
        ASSERT_GT(child<QTableWidget>(s, "DBGrid1")->rowCount(), 0);
        emit child<QTableWidget>(s, "DBGrid1")->cellDoubleClicked(0, 0);
        test::flushEvents();
    }
    // The order of the cases matters. The first opening still finds the date of the detail, the
    // second forgets it, and the third, without the argument, shows that it stays forgotten.
    struct Case {
        bool forget;
        const char* shown;
    } cases[] = {{false, "20/03/2024"}, {true, "27/03/2024"}, {false, "27/03/2024"}};
    for (const Case& c : cases) {
        QWidget* again = open(QStringLiteral("FormCategoriaRetorno"), c.forget ? forget : cat);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(child<QComboBox>(again, "LFechaCarga")->currentText(), QLatin1String(c.shown)) << c.forget;
    }
}

TEST_F(AdherenceScreensTest, ProfileTwoIsRefusedTheAdherenceAndCategoryScreens)
{
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    // With no actions given, each refusal message is accepted by its own button while its text is
    // kept for the count at the end.
    ModalActions m({});
    EXPECT_EQ(open(screenname::PatientCompliance, {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}}), nullptr);
    EXPECT_EQ(
        open(QStringLiteral("Paciente_AnalisisAdherencia"), {{QStringLiteral("IDPaciCode"), QStringLiteral("12")}}),
        nullptr);
    EXPECT_EQ(open(QStringLiteral("FormCategoriaEntrega"), {{QStringLiteral("IDCateCode"), QStringLiteral("4")}}),
              nullptr);
    test::flushEvents();
    // The return list is shown; returning all is refused.
    QWidget* s = open(QStringLiteral("FormCategoriaRetorno"), {{QStringLiteral("IDCateCode"), QStringLiteral("4")}});
    ASSERT_NE(s, nullptr);
    // The profile may look at the return list, so here the refusal has to come from the button and
    // not from the opener.
    child<QPushButton>(s, "Entrega")->click();
    test::flushEvents();
    EXPECT_GE(m.texts.count(QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION")), 3);
}

} // namespace
} // namespace qorv
